"""Plate solutions of synthetic fields made from a known TAN projection, through qmtool solve
(detection, pattern match, plate and zero point as the reduction runs them):
the plate must reproduce the truth, and the world coordinates it writes must place pixels where
the plate does when astropy (wcslib) and wcstools' xy2sky read them."""
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from astropy.io import fits
from astropy.wcs import WCS

QMTOOL = os.path.join(os.environ["SKY_BIN_DIR"], "qmtool")
SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "samples", "quillmere")
W, H = 1024, 768
FOCAL, PIXEL = 2000.0, 0.009  # mm; the configuration's values
SCALE = PIXEL / FOCAL * 180 / np.pi  # degrees per pixel
failures = []


def truth_wcs(ra0_deg, dec0, pa_deg, mirrored):
    """The projection the program's own camera model describes for this position angle."""
    t = np.radians(pa_deg)
    m = -1 if mirrored else 1
    w = WCS(naxis=2)
    w.wcs.ctype = ["RA---TAN", "DEC--TAN"]
    w.wcs.crval = [ra0_deg, dec0]
    w.wcs.crpix = [W / 2 + 1 + 3.3, H / 2 + 1 - 7.9]  # the pointing is a little off the centre
    w.wcs.cd = SCALE * np.array([[-np.cos(t) * m, -np.sin(t)], [np.sin(t) * m, -np.cos(t)]])
    return w


def render(path, xs, ys, fluxes, rng):
    yy, xx = np.mgrid[0:H, 0:W]
    model = np.full((H, W), 50.0)
    for x, y, f in zip(xs, ys, fluxes):
        x0, y0 = int(x) - 8, int(y) - 8
        sl = (slice(max(y0, 0), min(y0 + 18, H)), slice(max(x0, 0), min(x0 + 18, W)))
        model[sl] += f / (2 * np.pi * 1.3 ** 2) * np.exp(
            -((xx[sl] - x) ** 2 + (yy[sl] - y) ** 2) / (2 * 1.3 ** 2))
    fits.PrimaryHDU(np.clip(rng.poisson(model), 1, 65535).astype(np.uint16)).writeto(path)


def solve_case(tmp, name, ra0_deg, dec0, pa_deg, mirrored, seed):
    rng = np.random.default_rng(seed)
    w = truth_wcs(ra0_deg, dec0, pa_deg, mirrored)
    n = 500
    px = rng.uniform(-60, W + 60, n)
    py = rng.uniform(-60, H + 60, n)
    mags = rng.uniform(11, 15, n)
    sky = w.pixel_to_world_values(px, py)
    inside = (px > 10) & (px < W - 11) & (py > 10) & (py < H - 11)
    image = os.path.join(tmp, name + ".fits")
    render(image, px[inside], py[inside], 10 ** (-0.4 * (mags[inside] - 24.5)), rng)
    stars = os.path.join(tmp, name + ".csv")
    np.savetxt(stars, np.column_stack([sky[0] % 360, sky[1], mags]), fmt="%.9f", delimiter=",")
    cfg = os.path.join(tmp, name + ".cfg")
    with open(cfg, "w") as f:
        f.write(f"[Settings]\nPA={pa_deg:.1f}\nFlipHoriz={1 if mirrored else 0}\nFitOrder=1\n"
                "FocalLength=2000.0\nPixelWide=0.0090\nPixelHigh=0.0090\nMaxMag=8.0\nMinMag=25.0\n")
    grid = [(x, y) for x in (0, W / 2, W - 1) for y in (0, H / 2, H - 1)]
    checks = [a for x, y in grid for a in ("--check", str(x), str(y))]
    saved = os.path.join(tmp, name + "-wcs.fits")
    out = subprocess.run([QMTOOL, "solve", image, "--stars", stars, "--ra", repr(ra0_deg / 15),
                          "--dec", repr(dec0), "--cfg", cfg, "--save-wcs", saved, *checks],
                         capture_output=True, text=True)
    if out.returncode != 0:
        failures.append(f"{name}: {out.stderr.strip()}")
        return
    written = WCS(fits.getheader(saved))
    for line in out.stdout.splitlines():
        if not line.startswith("check "):
            continue
        f = dict(kv.split("=") for kv in line.split()[1:])
        x, y = float(f["x"]), float(f["y"])
        want = w.pixel_to_world_values(x, y)  # the truth is in the file's own grid
        got = (float(f["ra_deg"]), float(f["dec_deg"]))
        err = np.hypot(((got[0] - want[0] + 180) % 360 - 180) * np.cos(np.radians(want[1])),
                       got[1] - want[1]) / SCALE
        # End to end the detected centroids (noise and their small bias) limit the plate; from
        # exact positions check_plate holds the plate to 0.01 px.
        if err > 0.04:
            failures.append(f"{name}: plate at ({x}, {y}) off by {err:.4f} px")
        # The written record, read by wcslib, against the plate (the saved file keeps the file grid).
        ra_w, dec_w = written.pixel_to_world_values(x, y)
        err = np.hypot(((ra_w - got[0] + 180) % 360 - 180) * np.cos(np.radians(got[1])),
                       dec_w - got[1]) / SCALE
        if err > 0.05:
            failures.append(f"{name}: written WCS at ({x}, {y}) off by {err:.4f} px")
        if shutil.which("xy2sky"):
            xy = subprocess.run(["xy2sky", "-d", "-n", "9", saved, str(x + 1), str(y + 1)],
                                capture_output=True, text=True).stdout.split()
            ra_t, dec_t = float(xy[0]), float(xy[1])
            err = np.hypot(((ra_t - got[0] + 180) % 360 - 180) * np.cos(np.radians(got[1])),
                           dec_t - got[1]) / SCALE
            if err > 0.05:
                failures.append(f"{name}: xy2sky at ({x}, {y}) off by {err:.4f} px")


def refstars_then_solve(tmp):
    """The output of qmtool refstars, header line included, is what qmtool solve reads."""
    cfg = os.path.join(tmp, "sample.cfg")
    catalogue = os.path.join(os.path.abspath(SAMPLES), "usnoa2") + "/"
    with open(os.path.join(SAMPLES, "Quillmere.cfg"), encoding="latin-1") as f:
        settings = f.read().split("[Paths]")[0]
    with open(cfg, "w") as f:
        f.write(settings + f"[Paths]\nStarCat={catalogue}\n[Catalogs]\nUSNOA2Dir={catalogue}\n")
    ra_h, dec = "19.7333333", "-28.55"  # the sample field's centre
    stars = os.path.join(tmp, "refstars.csv")
    with open(stars, "w") as f:
        out = subprocess.run([QMTOOL, "refstars", "--cfg", cfg, "--field", ra_h, dec, "60", "60"],
                             stdout=f, stderr=subprocess.PIPE, text=True)
    if out.returncode != 0:
        failures.append(f"refstars: {out.stderr.strip()}")
        return
    out = subprocess.run([QMTOOL, "solve", os.path.join(SAMPLES, "sample-1.fits"), "--stars", stars,
                          "--ra", ra_h, "--dec", dec, "--cfg", cfg], capture_output=True, text=True)
    used = dict(l.split("=", 1) for l in out.stdout.splitlines()).get("stars_used", "0")
    if out.returncode != 0 or int(used) < 10:
        failures.append(f"solve from refstars' output: {used} stars, {out.stderr.strip()}")


CASES = [
    ("pa0", 83.6, 22.0, 0.0, False),
    ("pa37", 201.3, -40.5, 37.5, False),
    ("pa180", 0.3, 5.0, 180.0, False),   # across 0 h, camera turned round
    ("pa251_mirrored", 310.2, 61.0, 251.0, True),
    ("pa90_mirrored", 120.0, -12.0, 90.0, True),
]
with tempfile.TemporaryDirectory() as tmp:
    for i, case in enumerate(CASES):
        solve_case(tmp, *case, seed=100 + i)
    refstars_then_solve(tmp)
for f in failures:
    print(f)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
