"""A wrong camera setting must not give a plate: qmtool solve on a 4096x4096 field of real Tycho-2
stars (tycho2-20h+25.csv, V 5.8-12) with 3,000 fainter uncatalogued stars, at 0.88"/pixel, the
camera turned -7 degrees and mirrored top to bottom.

Among thousands of detections a few catalogue stars find partners under any transform, and the
pattern match keeps its best wrong one: with the position angle 14 degrees off (beyond the 10
degrees the match searches) or the focal length 6 % off (beyond its 1 %) that used to pass as a
plate of 3 or 4 stars. Both must now fail with the match-error text; the right settings solve."""
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
from astropy.io import fits

QMTOOL = os.path.join(os.environ["SKY_BIN_DIR"], "qmtool")
STARS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "tycho2-20h+25.csv")
SIDE = 4096
RA0, DEC0 = 300.0, 25.0  # deg
FOCAL, PIXEL, PA = 2112.2, 0.009, -7.0  # mm, mm, deg: 0.88"/pixel
ZERO_POINT, SKY, SIGMA = 23.25, 1000.0, 1.5  # mag of one count, counts, pixel


def standard(ra, dec):
    """Standard coordinates [rad] about the field centre, X toward decreasing RA."""
    da, d, d0 = np.radians(ra - RA0), np.radians(dec), math.radians(DEC0)
    h = np.sin(d) * math.sin(d0) + np.cos(d) * math.cos(d0) * np.cos(da)
    return (-np.cos(d) * np.sin(da) / h,
            (np.sin(d) * math.cos(d0) - np.cos(d) * math.sin(d0) * np.cos(da)) / h)


def render(path, rng):
    """The program's camera model (north up before the turn), rows then mirrored as FlipVert
    undoes them."""
    ra, dec, mag = np.loadtxt(STARS, delimiter=",", skiprows=1, unpack=True)
    x, y = standard(ra, dec)
    s, t = FOCAL / PIXEL, math.radians(PA)
    px = SIDE / 2 + s * (x * math.cos(t) + y * math.sin(t))
    py = SIDE / 2 + s * (x * math.sin(t) - y * math.cos(t))
    faint = 3000
    px = np.concatenate([px, rng.uniform(0, SIDE, faint)])
    py = np.concatenate([py, rng.uniform(0, SIDE, faint)])
    mag = np.concatenate([mag, rng.uniform(14, 16, faint)])
    image = np.full((SIDE, SIDE), SKY)
    half = 9
    for x, y, m in zip(px, py, mag):
        ix, iy = int(round(x)), int(round(y))
        x0, x1, y0, y1 = max(ix - half, 0), min(ix + half + 1, SIDE), max(iy - half, 0), min(iy + half + 1, SIDE)
        if x0 >= x1 or y0 >= y1:
            continue
        gx = np.exp(-(np.arange(x0, x1) - x) ** 2 / (2 * SIGMA ** 2))
        gy = np.exp(-(np.arange(y0, y1) - y) ** 2 / (2 * SIGMA ** 2))
        image[y0:y1, x0:x1] += 10 ** (-0.4 * (m - ZERO_POINT)) / (2 * math.pi * SIGMA ** 2) * np.outer(gy, gx)
    image = np.clip(rng.poisson(image), 0, 65535).astype(np.uint16)[::-1]
    fits.PrimaryHDU(image).writeto(path)
    return int(np.sum((px > 0) & (px < SIDE) & (py > 0) & (py < SIDE))) - faint


def solve(tmp, image, name, pa, focal):
    cfg = os.path.join(tmp, name + ".cfg")
    with open(cfg, "w") as f:
        f.write(f"[Settings]\nPA={pa:.1f}\nFocalLength={focal:.1f}\nPixelWide=0.0090\nPixelHigh=0.0090\n"
                "FlipVert=1\nFitOrder=1\nMaxMag=5.0\nMinMag=14.0\nNoMatch=40\n")
    return subprocess.run([QMTOOL, "solve", image, "--stars", STARS, "--ra", repr(RA0 / 15), "--dec", repr(DEC0),
                           "--cfg", cfg], capture_output=True, text=True)


def main():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        image = os.path.join(tmp, "field.fits")
        inside = render(image, np.random.default_rng(34))
        right = solve(tmp, image, "right", PA, FOCAL)
        used = dict(l.split("=", 1) for l in right.stdout.splitlines()).get("stars_used", "0")
        print(f"right settings: {used} of {inside} catalogue stars in the frame used")
        if right.returncode != 0 or int(used) < inside // 2:
            failures.append(f"right settings: {used} stars used, {right.stderr.strip()}")
        for name, pa, focal in [("position angle 14 degrees off", -PA, FOCAL),
                                ("focal length 6 % long", PA, FOCAL * 1.06)]:
            wrong = solve(tmp, image, name.split()[0], pa, focal)
            if wrong.returncode == 0 or "have been identified with Reference Stars" not in wrong.stderr:
                failures.append(f"{name}: exit {wrong.returncode}, {wrong.stdout.strip()!r} {wrong.stderr.strip()!r}")
    for f in failures:
        print(f)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


sys.exit(main())
