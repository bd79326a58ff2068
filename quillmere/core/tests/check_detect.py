"""Object detection through qmtool detect on synthetic star fields with known stars, judged by
the truth, by photutils' exact-area apertures and by source-extractor."""
import os
import subprocess
import sys
import tempfile

import numpy as np
from astropy.io import fits
from photutils.aperture import CircularAperture, aperture_photometry

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import star_field  # noqa: E402

QMTOOL = os.path.join(os.environ["SKY_BIN_DIR"], "qmtool")
SKY = 1000.0
work = tempfile.mkdtemp()
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def detect(image, *options, ok=True):
    r = subprocess.run([QMTOOL, "detect", image, *options], capture_output=True, text=True)
    if ok and r.returncode != 0:
        raise RuntimeError(f"qmtool detect {image} {options}: {r.stderr}")
    return r


def config(name, **settings):
    path = os.path.join(work, name)
    with open(path, "w") as f:
        f.write("[Settings]\n" + "".join(f"{k}={v}\n" for k, v in settings.items()))
    return path


def match(found, xs, ys, radius):
    """Index of the nearest detection within `radius` of each point, or -1."""
    out = np.full(len(xs), -1)
    for i, (x, y) in enumerate(zip(xs, ys)):
        d = np.hypot(found["x"] - x, found["y"] - y)
        if len(d) and d.min() < radius:
            out[i] = int(np.argmin(d))
    return out


def fraction_within(errors, limit):
    return float(np.mean(np.abs(errors) <= limit)) if len(errors) else 1.0


# Isolated stars: every error below is the measurement's own.
isolated = os.path.join(work, "isolated.fits")
truth = star_field.make_field(isolated, 1024, 1024, 400, seed=3, sky=SKY, sigma=(1.0, 1.4),
                              min_separation=15)
image = fits.getdata(isolated).astype(float)

# Centroids and widths with the default settings (aperture radius 4, sky from the fit).
result = detect(isolated)
found = star_field.read_csv(result.stdout)
index = match(found, truth["x"], truth["y"], 1.0)
check(np.mean(index >= 0) > 0.95, f"isolated: only {np.mean(index >= 0):.1%} of the stars found")
hit = index >= 0
obj, star = found[index[hit]], truth[hit]
dx, dy = obj["x"] - star["x"], obj["y"] - star["y"]
fwhm_error = obj["fwhm"] / (2.35482 * star_field.integrated_sigma(star["sigma"])) - 1
# Photon noise alone moves a centroid by about sigma / SNR (0.03 px at SNR 50): the stars above
# 50 hold 0.05 px with a few at the tail, those above 100 all of them.
for snr_min, share in ((50, 0.95), (100, 1.0)):
    sel = obj["snr"] > snr_min
    check(sel.sum() > 60, f"only {sel.sum()} stars above SNR {snr_min}")
    for what, errors, limit in (("x", dx[sel], 0.05), ("y", dy[sel], 0.05),
                                ("fwhm", fwhm_error[sel], 0.05)):
        got = fraction_within(errors, limit)
        check(got >= share, f"SNR > {snr_min}: {what} within {limit} for {got:.1%} of the stars, "
              f"worst {np.abs(errors).max():.4f}")
bright = obj["snr"] > 50
rms = np.sqrt(np.mean(np.concatenate([dx[bright], dy[bright]]) ** 2))
check(rms < 0.025, f"SNR > 50: centroid rms {rms:.4f} px")

# Flux against an exact-area aperture on the same centre and sky. The tapered aperture of
# radius r weighs pixels from r - 1 to r linearly: its area is that of a disc of r - 0.5.
for name, settings in (("fit sky", {}), ("annulus sky", {"BkGround": 1})):
    result = detect(isolated, "--cfg", config("flux.cfg", **settings))
    measured = star_field.read_csv(result.stdout)
    measured = measured[measured["snr"] > 50]
    apertures = CircularAperture(np.column_stack([measured["x"], measured["y"]]), r=3.5)
    deviation = []
    for m, aperture in zip(measured, apertures):
        exact = aperture_photometry(image - m["background"], aperture, method="exact")
        deviation.append(m["flux"] / exact["aperture_sum"][0] - 1)
    worst = np.abs(deviation).max()
    check(worst < 0.03, f"{name}: flux off an exact-area aperture by {worst:.2%}")
    if settings:
        sky_error = np.abs(measured["background"] - SKY).max()
        check(sky_error < 0.5 * np.sqrt(SKY), f"annulus sky off by {sky_error:.1f}")

# The same list on every run and for every number of threads.
reference = detect(isolated, "--threads", "1").stdout
for threads in ("1", "2", "3", "8", "0"):
    check(detect(isolated, "--threads", threads).stdout == reference,
          f"{threads} threads: another list")

# A crowded field: what source-extractor finds with SNR above 20, detection finds.
crowded = os.path.join(work, "crowded.fits")
star_field.make_field(crowded, 1024, 1024, 900, seed=5, sky=SKY, sigma=(1.0, 1.5))
found = star_field.read_csv(detect(crowded).stdout)
param = os.path.join(work, "se.param")
with open(param, "w") as f:
    f.write("X_IMAGE\nY_IMAGE\nFLUX_AUTO\nFLUXERR_AUTO\nFLAGS\n")
catalog = os.path.join(work, "se.cat")
share = "/usr/share/source-extractor"
subprocess.run(["source-extractor", crowded, "-c", f"{share}/default.sex",
                "-PARAMETERS_NAME", param, "-FILTER_NAME", f"{share}/default.conv",
                "-CATALOG_TYPE", "ASCII", "-CATALOG_NAME", catalog, "-GAIN", "1",
                "-SATUR_LEVEL", "60000", "-VERBOSE_TYPE", "QUIET"], check=True, cwd=work)
se = np.loadtxt(catalog, ndmin=2)
se = se[se[:, 3] > 0]
strong = se[se[:, 2] / se[:, 3] > 20]
# Its pixel grid starts at 1.
index = match(found, strong[:, 0] - 1, strong[:, 1] - 1, 1.5)
check(len(strong) > 300, f"source-extractor found only {len(strong)} stars above SNR 20")
share_found = np.mean(index >= 0)
check(share_found >= 0.95, f"found {share_found:.1%} of source-extractor's {len(strong)} stars")

# Errors: one line on stderr, nothing on stdout.
for args in (["/nonexistent.fits"], [isolated, "--threads", "x"], [isolated, "--bogus"]):
    r = detect(*args, ok=False)
    check(r.returncode != 0 and r.stdout == "" and len(r.stderr.strip().splitlines()) == 1,
          f"qmtool detect {args}: exit {r.returncode}, stderr {r.stderr!r}")

print(f"centroid rms above SNR 50: {rms:.4f} px; source-extractor stars found: {share_found:.1%}")
if failures:
    print("\n".join(failures))
    sys.exit(1)
