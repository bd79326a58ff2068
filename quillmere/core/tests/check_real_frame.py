"""A real amateur frame solved by qmtool against the Tycho-2 stars of its field, judged by
astrometry.net: its reference solution (read by astropy) and solve-field's solution from the same
Tycho-2 stars.

The frame: a 256x256 thumbnail (9"/pixel) of a 0.56"/pixel frame of 2018-04-17, from Debian's
python3-astroquery.

The reference (thumbnail-wcs-sol.fit) is the astrometry.net web service's blind solution: index
206 of its 200 series (not Tycho-2), 47 stars matched, TAN-SIP with second-order terms. Its
non-linear part lies up to 1.8" from its best linear approximation over the frame (0.7" in the
central third). The same service solved the same frame from photutils detections
(thumbnail-wcs-sol-from-photutils.fit in astroquery, 26 stars, its 0-based list read 1-based):
once that pixel is undone it still differs from the reference by up to 2.4" (rms 0.8"), so the
reference's own terms are known to about 1-2".

The stars: 15 Tycho-2 stars fall in the frame. The brightest (V 6.9) is saturated, one (V 12.3)
sits 2.8 pixels from a brighter one, and all are undersampled (most of the light in one pixel):
our centroids, solve-field's and source-extractor's differ by 0.1-0.15 px rms (1-1.3") with no
common offset. The catalogue places are for 2000.0, the frame 18.3 years later, and the index files
carry no proper motions. Every solution, the reference included, leaves 1-1.5" residuals at them.

With the settings below ten stars enter the fit and the order rules (two stars per term) keep the
plate linear. Such a plate is known to 0.5" at the centre, 1.2" at the edge of the central third
and 2.4" in the far corner (1 sigma of the least-squares prediction). Opening the detection to the
two narrowest stars brings 12-14 stars and allows order 2, which lands 7-13" from the reference in
the corners, as solve-field's own second-order solution from these stars does (5.4"): a dozen stars
with 1" errors do not fix twelve terms.

So the check holds:
1. the plate fitted to solve-field's star pairs reproduces solve-field's linear Tycho-2 solution to
   0.05" over the frame (exact fit and conversions, pixel origin included);
2. our centroids of those stars have no offset against solve-field's beyond their scatter (mean
   within three standard errors, about 0.1 px);
3. the whole reduction agrees with the reference within 1" over the central third, and everywhere
   within the reference's non-linear part plus twice the plate's 1-sigma uncertainty there;
4. the world-coordinate record written after the solution places pixels where the plate does, to
   0.05 px, when astropy reads it back.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
from astropy.io import fits
from astropy.wcs import WCS

QMTOOL = os.path.join(os.environ["SKY_BIN_DIR"], "qmtool")
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
IMAGE = os.path.join(DATA, "thumbnail-image.fit")
RA0_H, DEC0 = 9.0387, 49.80  # the field centre the reduction starts from

# The camera of the frame: 9 um pixels at about 9"/pixel, turned by 200.5 degrees. Its bright
# stars are saturated at 65535 and undersampled, so the detection limits are opened for them.
CONFIG = """[Settings]
FocalLength=206.3
PixelWide=0.0090
PixelHigh=0.0090
PA=200.5
FitOrder=2
MaxMag=5.0
MinMag=14.0
Saturation=65535
MinFWHM=0.50
FitRMS=0.50
"""

failures = []
reference = WCS(fits.getheader(os.path.join(DATA, "thumbnail-wcs-sol.fit")))
solve_field = WCS(fits.getheader(os.path.join(DATA, "thumbnail-solve-field.wcs")))
grid = np.array([(x, y) for x in range(0, 256, 17) for y in range(0, 256, 17)], float)
central = np.max(np.abs(grid - 127.5), axis=1) <= 43
checks = [a for x, y in grid for a in ("--check", repr(x), repr(y))]


def run(*args):
    out = subprocess.run([QMTOOL, *args], capture_output=True, text=True)
    if out.returncode != 0:
        print(out.stderr)
        sys.exit(1)
    return out.stdout


def checked_places(stdout):
    """The sky places of the --check lines, in grid order [deg]."""
    rows = [dict(kv.split("=") for kv in line.split()[1:])
            for line in stdout.splitlines() if line.startswith("check ")]
    return (np.array([float(r["ra_deg"]) for r in rows]),
            np.array([float(r["dec_deg"]) for r in rows]))


def apart(ra1, dec1, ra2, dec2):
    """Separation of nearby places [arcsec]."""
    return np.hypot((ra1 - ra2) * np.cos(np.radians(dec2)), dec1 - dec2) * 3600


def standard(ra, dec):
    """Gnomonic coordinates about the field centre [arcsec]."""
    a, d = np.radians(ra - 15 * RA0_H), np.radians(dec)
    d0 = np.radians(DEC0)
    h = np.sin(d) * np.sin(d0) + np.cos(d) * np.cos(d0) * np.cos(a)
    return (np.degrees(np.cos(d) * np.sin(a) / h) * 3600,
            np.degrees((np.sin(d) * np.cos(d0) - np.cos(d) * np.sin(d0) * np.cos(a)) / h) * 3600)


def linear_terms(x, y):
    return np.column_stack([np.ones_like(x), x - 127.5, y - 127.5])


# 1. The plate from solve-field's own star pairs against solve-field's linear solution.
pairs = os.path.join(DATA, "thumbnail-solve-field-pairs.csv")
out = run("plate", pairs, "--ref-pixel", "128", "128", "--centre", repr(RA0_H), repr(DEC0),
          "--order", "1", "--limit", "100", *checks)
err = apart(*checked_places(out), *solve_field.pixel_to_world_values(grid[:, 0], grid[:, 1]))
print(f"plate from solve-field's pairs vs its solution: max {err.max():.4f}\"")
if err.max() > 0.05:
    failures.append(f"plate from solve-field's pairs: {err.max():.3f}\" from its solution")

with tempfile.TemporaryDirectory() as tmp:
    cfg = os.path.join(tmp, "frame.cfg")
    with open(cfg, "w") as f:
        f.write(CONFIG)
    saved = os.path.join(tmp, "solved.fits")
    solved = run("solve", IMAGE, "--stars", os.path.join(DATA, "thumbnail-tycho2.csv"), "--ra",
                 repr(RA0_H), "--dec", repr(DEC0), "--cfg", cfg, "--save-wcs", saved, *checks)
    detections = np.genfromtxt(run("detect", IMAGE, "--cfg", cfg).splitlines(), delimiter=",",
                               names=True)
    written = WCS(fits.getheader(saved))
print("\n".join(line for line in solved.splitlines() if not line.startswith("check ")))
result = dict(line.split("=", 1) for line in solved.splitlines() if not line.startswith("check "))

# 2. Our centroids of solve-field's stars.
sx, sy = np.loadtxt(pairs, delimiter=",", usecols=(0, 1), unpack=True)
offsets = []
for x, y in zip(sx, sy):
    d = np.hypot(detections["x"] - x, detections["y"] - y)
    if d.min() < 1:
        offsets.append((detections["x"][d.argmin()] - x, detections["y"][d.argmin()] - y))
offsets = np.array(offsets)
mean, rms = offsets.mean(axis=0), np.sqrt((offsets ** 2).mean(axis=0))
print(f"centroids of {len(offsets)} stars against solve-field's: mean {mean[0]:+.3f} "
      f"{mean[1]:+.3f} px, rms {rms[0]:.3f} {rms[1]:.3f} px")
#    A slip of convention would show as half a pixel or a whole one.
if len(offsets) < 8 or np.any(np.abs(mean) > 3 * rms / np.sqrt(len(offsets))):
    failures.append(f"centroids against solve-field's: mean offset {mean} px, "
                    f"{len(offsets)} stars")

# 3. The reduction against the reference.
ra, dec = checked_places(solved)
ref_ra, ref_dec = reference.pixel_to_world_values(grid[:, 0], grid[:, 1])
err = apart(ra, dec, ref_ra, ref_dec)
#    The reference's non-linear part: its departure from its best linear fit over the frame.
terms = linear_terms(grid[:, 0], grid[:, 1])
ref_x, ref_y = standard(ref_ra, ref_dec)
non_linear = np.hypot(*(c - terms @ np.linalg.lstsq(terms, c, rcond=None)[0]
                        for c in (ref_x, ref_y)))
#    The plate's uncertainty from the stars it used (the Tycho-2 stars we detected) and their
#    residuals.
cat_ra, cat_dec, cat_mag = np.loadtxt(os.path.join(DATA, "thumbnail-tycho2.csv"), delimiter=",",
                                      unpack=True)
px, py = reference.world_to_pixel_values(cat_ra, cat_dec)
used = []
for x, y, mag in zip(px, py, cat_mag):
    d = np.hypot(detections["x"] - x, detections["y"] - y)
    if 5.0 <= mag <= 14.0 and d.min() < 1:
        used.append((detections["x"][d.argmin()], detections["y"][d.argmin()]))
used = np.array(used)
n = len(used)
if n != int(result["stars_used"]) or int(result["order"]) != 1:
    failures.append(f"expected a linear plate from the {n} Tycho-2 stars detected: {result}")
sigma2 = (float(result["rms_ra_arcsec"]) ** 2 + float(result["rms_dec_arcsec"]) ** 2) * n / (n - 3)
star_terms = linear_terms(used[:, 0], used[:, 1])
leverage = np.einsum("ij,jk,ik->i", terms, np.linalg.inv(star_terms.T @ star_terms), terms)
uncertainty = np.sqrt(leverage * sigma2)
print(f"reference: non-linear part up to {non_linear.max():.2f}\"; plate uncertainty "
      f"{uncertainty.min():.2f}-{uncertainty.max():.2f}\"; plate vs reference: central third max "
      f"{err[central].max():.2f}\", frame max {err.max():.2f}\"")
limit = np.where(central, 1.0, non_linear + 2 * uncertainty)
for (x, y), e, lim in zip(grid, err, limit):
    if e > lim:
        failures.append(f"({x:.0f}, {y:.0f}): {e:.2f}\" from the reference (limit {lim:.2f}\")")

# 4. The written record, read by astropy, against the plate.
wx, wy = written.world_to_pixel_values(ra, dec)
off = np.hypot(wx - grid[:, 0], wy - grid[:, 1])
print(f"written world coordinates vs plate: max {off.max():.4f} px")
if off.max() > 0.05:
    failures.append(f"written world coordinates {off.max():.3f} px from the plate")

print("\n".join(failures))
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
