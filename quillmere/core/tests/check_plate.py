"""Plate solutions through qmtool on synthetic fields made with astropy's TAN (and TAN-SIP)
projection: any rotation, mirrored or not, across 0 h and across the pole."""
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
from astropy.wcs import Sip, WCS

QMTOOL = os.path.join(os.environ["SKY_BIN_DIR"], "qmtool")
WIDTH, HEIGHT = 2048, 1536
rng = np.random.default_rng(20261213)
work = tempfile.mkdtemp()
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def make_wcs(ra, dec, rotation_deg, mirrored, scale_arcsec, sip=None):
    w = WCS(naxis=2)
    w.wcs.ctype = ["RA---TAN-SIP", "DEC--TAN-SIP"] if sip else ["RA---TAN", "DEC--TAN"]
    w.wcs.crval = [ra, dec]
    w.wcs.crpix = [WIDTH / 2 + 0.5, HEIGHT / 2 + 0.5]
    t = math.radians(rotation_deg)
    s = scale_arcsec / 3600
    cd = s * np.array([[-math.cos(t), math.sin(t)], [math.sin(t), math.cos(t)]])
    if mirrored:
        cd[:, 0] *= -1
    w.wcs.cd = cd
    if sip:
        a, b = np.zeros((4, 4)), np.zeros((4, 4))
        for (i, j), v in sip.items():
            a[i, j], b[j, i] = v, -v
        w.sip = Sip(a, b, None, None, w.wcs.crpix)
    w.wcs.set()
    return w


def separation_arcsec(ra1, dec1, ra2, dec2):
    r1, d1, r2, d2 = map(math.radians, (ra1, dec1, ra2, dec2))
    c = math.sin(d1) * math.sin(d2) + math.cos(d1) * math.cos(d2) * math.cos(r1 - r2)
    s = math.hypot(math.cos(d2) * math.sin(r1 - r2),
                   math.cos(d1) * math.sin(d2) - math.sin(d1) * math.cos(d2) * math.cos(r1 - r2))
    return math.degrees(math.atan2(s, c)) * 3600


def run_case(name, w, order, tangent, outliers=0, stars=80):
    xy = np.column_stack([rng.uniform(0, WIDTH - 1, stars), rng.uniform(0, HEIGHT - 1, stars)])
    xy = xy.astype(np.float32).astype(float)  # the measured centres are singles
    sky = w.all_pix2world(xy, 0)
    bad = rng.choice(stars, outliers, replace=False) if outliers else []
    for k in bad:  # catalogue places 5 arcsec off in both coordinates
        sky[k, 0] += 5 / 3600 / math.cos(math.radians(sky[k, 1]))
        sky[k, 1] += 5 / 3600 * (1 if sky[k, 1] < 89 else -1)
    path = os.path.join(work, name + ".csv")
    sky[:, 0] %= 360
    np.savetxt(path, np.column_stack([xy, sky]), fmt="%.12f", delimiter=",")

    grid = [(x, y) for x in np.linspace(0, WIDTH - 1, 7) for y in np.linspace(0, HEIGHT - 1, 5)]
    truth = w.all_pix2world(np.array(grid), 0)
    args = [path, "--ref-pixel", WIDTH / 2, HEIGHT / 2, "--centre", tangent[0] / 15, tangent[1],
            "--order", order]
    for x, y in grid:
        args += ["--check", x, y]
    for ra, dec in truth:
        args += ["--sky", repr(ra % 360), repr(dec)]
    r = subprocess.run([QMTOOL, "plate", *map(str, args)], capture_output=True, text=True)
    if r.returncode:
        check(False, f"{name}: {r.stderr.strip()}")
        return
    lines = r.stdout.splitlines()
    head = dict(line.split("=", 1) for line in lines if not line.startswith(("check ", "sky ")))
    scale = float(head["scale_x_arcsec"])
    check(int(head["stars_used"]) == stars - outliers, f"{name}: {head['stars_used']} stars used")
    check(sorted(map(int, filter(None, head["rejected"].split(",")))) == sorted(bad),
          f"{name}: rejected {head['rejected']}, outliers {sorted(bad)}")
    checks = [dict(f.split("=") for f in line.split()[1:]) for line in lines if line.startswith("check ")]
    worst = max(separation_arcsec(float(c["ra_deg"]), float(c["dec_deg"]), ra, dec)
                for c, (ra, dec) in zip(checks, truth))
    # The solved plate reproduces the truth to 0.01 pixel anywhere on the frame.
    check(worst < 0.01 * scale, f"{name}: pixel to sky off by {worst:.5f} arcsec (scale {scale})")
    skies = [dict(f.split("=") for f in line.split()[1:]) for line in lines if line.startswith("sky ")]
    worst_px = max(math.hypot(float(s["x"]) - x, float(s["y"]) - y) if s["x"] != "none" else 1e9
                   for s, (x, y) in zip(skies, grid))
    check(worst_px < 0.01, f"{name}: sky to pixel off by {worst_px:.5f} px")
    return worst / scale, worst_px


results = {}
for rotation in (0, 37.5, 90, 180, 251):
    for mirrored in (False, True):
        w = make_wcs(150.25, 20.5, rotation, mirrored, 1.8)
        results[f"rot{rotation}{'m' if mirrored else ''}"] = run_case(
            f"rot{rotation}{'m' if mirrored else ''}", w, 1, (150.25, 20.5), outliers=3)
# Across 0 h, across the celestial pole, far south; a tangent point away from the reference
# pixel (an approximate field centre) needs the quadratic and cubic terms. (A cubic fit drawn by
# outliers can push good neighbours out for good, so the higher orders run without outliers.)
for name, ra, dec, rotation, mirrored, tangent, order, outliers in (
        ("zero_h", 0.05, 10, 120, False, (0.05, 10), 1, 2),
        ("pole", 201.0, 89.7, 180, True, (201.0, 89.7), 1, 2),
        ("south", 280.5, -75.0, 300, False, (280.5, -75.0), 1, 2),
        ("offset_tangent", 10.0, 45.0, 15, False, (10.03, 45.02), 3, 0)):
    results[name] = run_case(name, make_wcs(ra, dec, rotation, mirrored, 1.8), order, tangent,
                             outliers)
# Optical distortion (TAN-SIP, cubic): an order-3 plate takes it up, and pixels come back
# through the whole polynomial.
sip = {(2, 0): 2e-6, (1, 1): -1.5e-6, (0, 2): 1e-6, (3, 0): 4e-10, (1, 2): -3e-10}
results["sip"] = run_case("sip", make_wcs(83.8, -5.4, 200, True, 2.5, sip), 3, (83.8, -5.4),
                          stars=120)

for f in failures[:20]:
    print(f)
print(f"{len(failures)} failures")
for name, r in results.items():
    if r:
        print(f"{name}: worst {r[0]:.2e} px to sky, {r[1]:.2e} px back")
sys.exit(1 if failures else 0)
