"""Synthetic CCD star fields with known stars, for the detection checks and benchmark.

Stars are circular Gaussians integrated over each pixel (error functions), on a flat sky, with
Poisson noise at gain 1; written as unsigned 16-bit FITS with astropy.
"""
import numpy as np
from astropy.io import fits
from scipy.special import erf


def make_field(path, width, height, n_stars, seed, sky=1000.0, sigma=(1.0, 1.8),
               flux=(800.0, 150000.0), margin=12, min_separation=0.0):
    """Writes the field to `path`; returns the stars as a structured array (x, y, flux, sigma),
    x, y 0-based pixel centres of the file grid."""
    rng = np.random.default_rng(seed)
    xs, ys = [], []
    while len(xs) < n_stars:
        x, y = rng.uniform(margin, width - 1 - margin), rng.uniform(margin, height - 1 - margin)
        if min_separation > 0 and xs:
            if np.min(np.hypot(np.array(xs) - x, np.array(ys) - y)) < min_separation:
                continue
        xs.append(x)
        ys.append(y)
    stars = np.zeros(n_stars, dtype=[("x", "f8"), ("y", "f8"), ("flux", "f8"), ("sigma", "f8")])
    stars["x"], stars["y"] = xs, ys
    # Brightness spread evenly in magnitude, as in a real field's bright end.
    stars["flux"] = np.exp(rng.uniform(np.log(flux[0]), np.log(flux[1]), n_stars))
    stars["sigma"] = rng.uniform(sigma[0], sigma[1], n_stars)

    model = np.full((height, width), sky)
    half = 8
    for s in stars:
        x0, y0 = int(s["x"]) - half, int(s["y"]) - half
        x1, y1 = x0 + 2 * half + 2, y0 + 2 * half + 2
        edges_x = np.arange(x0, x1 + 1) - 0.5 - s["x"]
        edges_y = np.arange(y0, y1 + 1) - 0.5 - s["y"]
        k = np.sqrt(2.0) * s["sigma"]
        px = np.diff(0.5 * erf(edges_x / k))
        py = np.diff(0.5 * erf(edges_y / k))
        model[y0:y1, x0:x1] += s["flux"] * np.outer(py, px)
    image = np.clip(rng.poisson(model), 1, 65535).astype(np.uint16)
    fits.PrimaryHDU(image).writeto(path, overwrite=True)
    return stars


def write_usno_list(path, ra_deg, dec_deg, mags):
    """A USNO-B1.0 text list of stars (R magnitude `mags`, B half a magnitude fainter), as the
    catalogue files the reduction reads."""
    with open(path, "w") as f:
        f.write("USNO-B1.0 list of a field\n")
        f.write("   id        |           RA|          DEC|  MuRA|  MuDEC|     B1|     R1|     B2|     R2|\n")
        for r, d, m in zip(np.asarray(ra_deg) % 360, dec_deg, mags):
            h = r / 15
            ra_t = f"{int(h):02d} {int(h * 60 % 60):02d} {h * 3600 % 60:06.3f}"
            s = "-" if d < 0 else "+"
            a = abs(d)
            dec_t = f"{s}{int(a):02d} {int(a * 60 % 60):02d} {a * 3600 % 60:05.2f}"
            f.write(f"{'1234-0567890':<13} {ra_t}  {dec_t}  {0:6.0f}  {0:6.0f} {m + 0.5:7.2f} {m:7.2f} "
                    f"{m + 0.5:7.2f} {m:7.2f}\n")


def integrated_sigma(sigma):
    """Width of a pixel-integrated Gaussian of `sigma` [pixel]: the box adds 1/12 in variance."""
    return np.sqrt(sigma ** 2 + 1.0 / 12.0)


def read_csv(text):
    """qmtool detect's CSV as a structured array."""
    lines = text.strip().splitlines()
    names = lines[0].split(",")
    rows = [tuple(float(v) for v in line.split(",")) for line in lines[1:]]
    return np.array(rows, dtype=[(n, "f8") for n in names])
