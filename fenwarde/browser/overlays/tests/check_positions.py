"""Overlay positions against astropy: on the real survey header and on copies moved to rich fields
(the Virgo cluster, the Pleiades, across 0 h, Dec +89), re-anchored on 1000 x 1000, every grid
vertex, catalogue object and star lands where astropy's all_world2pix puts it (1e-3 px), and the
object and star lists hold exactly what a selection written here puts inside the image's bounds.
The stars come from real Tycho-2 positions (scripts/make-tycho over the astrometry.net index)."""
import math
import os
import plistlib
import sys

import numpy as np
from astropy.io import fits

sys.path.insert(0, os.path.dirname(__file__))
from overlay_fields import REAL, SIZE, SOURCE, anchored_wcs, converted_stars, fwtool, moved, table  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../../kit/tests"))
from fwtool_check import expect, finish, keys  # noqa: E402


def q(value, quanta):  # the browser's stored rounding, halves away from zero
    return math.copysign(math.floor(abs(value) * quanta + 0.5), value) / quanta


def ra_apart(a, b):
    d = abs(q(math.fmod(a, 360), 2400) - q(math.fmod(b, 360), 2400))
    return min(d, abs(d - 360))


def inside(b, ra, dec):
    ra_min, dec_min, ra_max, dec_max = b
    if not min(dec_min, dec_max) <= q(dec, 36000) <= max(dec_min, dec_max):
        return False
    if abs(ra_max - ra_min) >= 360:
        return True
    return abs(ra_apart(ra, ra_min) + ra_apart(ra, ra_max) - ra_apart(ra_min, ra_max)) < 1e-4


def pixel_errors(wcs, ra, dec, x, y):
    px, py = wcs.all_world2pix(np.array(ra), np.array(dec), 0, tolerance=1e-12, maxiter=200)
    return max(np.abs(px - np.array(x)).max(initial=0), np.abs(py - np.array(y)).max(initial=0))


def grid_bounds(wcs, quant):
    """The image's bounds as the browser rounds them: left edge gives RA max, right edge RA min."""
    W = H = SIZE
    pts = [(0, 0), (0, H / 2), (0, H), (W, 0), (W, H / 2), (W, H), (W / 2, 0), (W / 2, H)]
    ra, dec = wcs.all_pix2world(np.array([p[0] for p in pts], float), np.array([p[1] for p in pts], float), 0)
    ra = [q(math.fmod(float(r), 360), 2400) for r in ra]
    dec = [q(float(d), 36000) for d in dec]
    return (math.floor(min(ra[3:6]) * quant) / quant, math.floor(min(dec) * quant) / quant,
            math.ceil(max(ra[0:3]) * quant) / quant, math.ceil(max(dec) * quant) / quant)


def expected_grid(b, qq):
    ra_min, dec_min, ra_max, dec_max = b
    if ra_min > ra_max:
        ra_max += 360
    ops = []
    ra = ra_min
    while ra <= ra_max + 0.01:
        ops.append(("move", ra, dec_min))
        dec = dec_min
        while dec < dec_max + 0.1:
            ops.append(("line", ra, dec))
            dec += 0.1
        ra += 1 / qq
    dec = dec_min
    while dec <= dec_max + 0.01:
        ops.append(("move", ra_min, dec))
        ra = ra_min
        while ra < ra_max + 0.1:
            ops.append(("line", ra, dec))
            ra += 0.1
        dec += 1 / qq
    return ops


def check_grid(name, path, wcs, minor, major):
    rows = table("grid", path, "--size", SIZE, SIZE, "--minor", minor, "--major", major)
    for which, factor in (("fine", 1.0), ("coarse", major)):
        qq = min(3600.0, max(1.0, minor * factor))
        want = expected_grid(grid_bounds(wcs, int(qq)), qq)
        got = [r for r in rows if r["path"] == which]
        expect([r["op"] for r in got] == [w[0] for w in want], f"{name} {which}: {len(got)} elements, {len(want)} expected")
        if len(got) == len(want) and got:
            err = pixel_errors(wcs, [w[1] for w in want], [w[2] for w in want],
                               [float(r["x"]) for r in got], [float(r["y"]) for r in got])
            expect(err < 1e-3, f"{name} {which}: a vertex {err} px from astropy")


def catalogue():
    lines = plistlib.load(open(os.path.join(SOURCE, "fenwarde/browser/resources/arrayTable.xml"), "rb"))
    objects = []
    for line in lines:
        head = line.encode()[:55].decode(errors="replace")
        if ":" not in head:
            continue
        name, rest = head.split(":", 1)
        try:
            numbers = [float(v) for v in rest.split()[:5]]
        except ValueError:
            continue
        if len(numbers) == 5:
            objects.append((name.strip(), numbers[0], numbers[1]))
    return objects


CATALOGUE = catalogue()
LISTS = {"N": "NGCs", "M": "Messiers", "I": "ICs"}


def check_dsos(name, path, wcs, bounds):
    rows = table("dsos", path, "--size", SIZE, SIZE)
    want = [(LISTS[n[0]], n) for n, ra, dec in CATALOGUE if n[:1] in LISTS and inside(bounds, ra, dec)]
    want = [w for key in ("NGCs", "Messiers", "ICs") for w in want if w[0] == key]
    expect([(r["list"], r["name"]) for r in rows] == want, f"{name}: objects {[(r['list'], r['name']) for r in rows]} vs {want}")
    if rows:
        err = pixel_errors(wcs, [float(r["ra_deg"]) for r in rows], [float(r["dec_deg"]) for r in rows],
                           [float(r["x"]) for r in rows], [float(r["y"]) for r in rows])
        expect(err < 1e-3, f"{name}: an object {err} px from astropy")
    return len(rows)


def check_stars(name, path, wcs, bounds, folder):
    rows = table("stars", path, "--size", SIZE, SIZE, "--dir", folder)
    data = open(os.path.join(folder, "starCatalog.txt"), "rb").read()
    want = []
    for at in range(0, len(data), 53):
        r = data[at:at + 53].decode()
        if inside(bounds, float(r[27:39]), float(r[40:52])):
            want.append("HIP %d" % int(r[13:19]) if r[13:19] != "000000" else "TYC %s-%s-%s" % (r[0:4], r[5:10], r[11]))
    expect(sorted(r["name"] for r in rows) == sorted(want), f"{name}: stars {len(rows)} vs {len(want)} selected here")
    if rows:
        err = pixel_errors(wcs, [float(r["ra_deg"]) for r in rows], [float(r["dec_deg"]) for r in rows],
                           [float(r["x"]) for r in rows], [float(r["y"]) for r in rows])
        expect(err < 1e-3, f"{name}: a star {err} px from astropy")
    return len(rows)


stars = converted_stars()

fields = [("real", REAL, fits.Header.fromstring(open(REAL).read())),
          ("Virgo", *moved("virgo", 186.45, 12.95)), ("Pleiades", *moved("pleiades", 56.75, 24.1)),
          ("across 0 h", *moved("zero", 0.05, 20.0)), ("Dec +89", *moved("pole", 30.0, 89.0))]
found_objects = found_stars = 0
for name, path, header in fields:
    wcs = anchored_wcs(header)
    got = keys(fwtool("plate", path, "--size", SIZE, SIZE).stdout)
    bounds = tuple(float(v) for v in got["bounds"].split(","))
    if name == "across 0 h":
        expect(bounds[0] > bounds[2], f"{name}: bounds {bounds} do not cross 0 h")
    check_grid(name, path, wcs, 4.0, 1.0)
    check_grid(name, path, wcs, 60.0, 0.25)
    found_objects += check_dsos(name, path, wcs, bounds)
    found_stars += check_stars(name, path, wcs, bounds, stars)
expect(found_objects > 10 and found_stars > 50, f"too few to prove much: {found_objects} objects, {found_stars} stars")
print(f"objects={found_objects} stars={found_stars}")

# Grid values that are not numbers leave their pass empty; out-of-range ones are clamped.
# A pass of millions of vertices (every arcsecond around the pole) is left out too.
pole = moved("pole", 0.0, 90.0)[0]
for header, minor, major, fine, coarse in ((REAL, "x", "1", False, False), (REAL, "4", "x", True, False),
                                           (REAL, "0", "0", True, True), (pole, "3600", "0.001", False, True)):
    rows = table("grid", header, "--size", SIZE, SIZE, "--minor", minor, "--major", major)
    paths = {r["path"] for r in rows}
    expect(("fine" in paths, "coarse" in paths) == (fine, coarse), f"grid {minor} {major}: paths {paths}")
finish()
