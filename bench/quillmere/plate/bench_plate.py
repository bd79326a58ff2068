"""Pattern match and plate solution, timed.

1. A synthetic 4096 x 4096 frame with 2000 catalogue stars: qmtool solve (load, detection, a
   40-star pattern match, plate, zero point) against qmtool detect alone; the difference is the
   match and plate.
2. The real amateur frame of the tests: qmtool solve against astrometry.net's solve-field given
   the same field centre and scale hints.
Usage: bench_plate.py [BUILD_BIN_DIR]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
from astropy.io import fits
from astropy.wcs import WCS

parser = argparse.ArgumentParser(description="Pattern match and plate solution, timed against solve-field.")
parser.add_argument("bin", nargs="?", default="build/bin", help="the build's bin folder (default build/bin)")
BIN = parser.parse_args().bin
QMTOOL = os.path.join(BIN, "qmtool")
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../quillmere/core/tests/data")
N = 4096


def timed(args, repeat=3):
    best = 1e9
    for _ in range(repeat):
        t = time.perf_counter()
        subprocess.run(args, check=True, capture_output=True)
        best = min(best, time.perf_counter() - t)
    return best


def synthetic(tmp):
    rng = np.random.default_rng(1)
    scale = 0.009 / 2000 * 180 / np.pi
    w = WCS(naxis=2)
    w.wcs.ctype = ["RA---TAN", "DEC--TAN"]
    w.wcs.crval = [150.0, 20.0]
    w.wcs.crpix = [N / 2 + 1, N / 2 + 1]
    w.wcs.cd = scale * np.array([[-1.0, 0], [0, -1.0]])
    px, py = rng.uniform(0, N, 2000), rng.uniform(0, N, 2000)
    mags = rng.uniform(9, 16, 2000)
    model = np.full((N, N), 200.0)
    yy, xx = np.mgrid[0:18, 0:18]
    for x, y, m in zip(px, py, mags):
        x0, y0 = int(x) - 8, int(y) - 8
        if x0 < 0 or y0 < 0 or x0 + 18 > N or y0 + 18 > N:
            continue
        f = 10 ** (-0.4 * (m - 24.5))
        model[y0:y0 + 18, x0:x0 + 18] += f / (2 * np.pi * 1.69) * np.exp(
            -((xx + x0 - x) ** 2 + (yy + y0 - y) ** 2) / (2 * 1.69))
    image = os.path.join(tmp, "field.fits")
    fits.PrimaryHDU(np.clip(rng.poisson(model), 1, 65535).astype(np.uint16)).writeto(image)
    ra, dec = w.pixel_to_world_values(px, py)
    stars = os.path.join(tmp, "stars.csv")
    np.savetxt(stars, np.column_stack([ra, dec, mags]), fmt="%.9f", delimiter=",")
    cfg = os.path.join(tmp, "field.cfg")
    with open(cfg, "w") as f:
        f.write("[Settings]\nNoMatch=40\nFitOrder=1\n")
    solve = timed([QMTOOL, "solve", image, "--stars", stars, "--ra", "10.0", "--dec", "20.0", "--cfg", cfg])
    detect = timed([QMTOOL, "detect", image, "--cfg", cfg])
    print(f"4096x4096, 2000 catalogue stars: solve {solve:.3f} s, detect alone {detect:.3f} s, "
          f"match and plate {solve - detect:.3f} s")


def real_frame(tmp):
    image = os.path.join(DATA, "thumbnail-image.fit")
    cfg = os.path.join(tmp, "frame.cfg")
    with open(cfg, "w") as f:
        f.write("[Settings]\nFocalLength=206.3\nPixelWide=0.0090\nPixelHigh=0.0090\nPA=200.5\n"
                "FitOrder=2\nMaxMag=5.0\nMinMag=14.0\nSaturation=65535\nMinFWHM=0.50\nFitRMS=0.50\n")
    ours = timed([QMTOOL, "solve", image, "--stars", os.path.join(DATA, "thumbnail-tycho2.csv"),
                  "--ra", "9.0387", "--dec", "49.80", "--cfg", cfg])
    line = f"real 256x256 frame: qmtool solve {ours:.3f} s"
    if shutil.which("solve-field"):
        theirs = timed(["solve-field", "--overwrite", "--no-plots", "--no-verify", "--dir", tmp,
                        "--ra", "135.58", "--dec", "49.80", "--radius", "1", "--scale-units",
                        "arcsecperpix", "--scale-low", "8.5", "--scale-high", "9.5", image], repeat=1)
        line += f", solve-field {theirs:.3f} s, ratio {theirs / ours:.1f}x"
    print(line)


with tempfile.TemporaryDirectory() as tmp:
    synthetic(tmp)
    real_frame(tmp)
