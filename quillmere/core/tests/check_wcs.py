"""World coordinates through qmtool, judged by wcslib (astropy.wcs) and wcstools' xy2sky.

Random TAN headers (CDELT with CROTA2 only or both rotations, CD matrices, exchanged axes,
fields near RA 0 and near the poles) are converted pixel -> sky by `qmtool wcs`, and the files
`qmtool load --save` writes (also through both flips) must carry the same coordinates."""
import gzip
import math
import os
import random
import subprocess
import sys
import tempfile
import warnings
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from astropy.io import fits
from astropy.utils.exceptions import AstropyWarning
from astropy.wcs import WCS

warnings.simplefilter("ignore", AstropyWarning)
QMTOOL = os.path.join(os.environ["SKY_BIN_DIR"], "qmtool")
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
TOLERANCE_DEG = 1e-7
rng = random.Random(20261212)
work = tempfile.mkdtemp()
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def run(*args):
    r = subprocess.run([*map(str, args)], capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError(f"{args}: {r.stderr}")
    return r.stdout


def qmtool_sky(path, x, y):
    out = dict(line.split("=", 1) for line in run(QMTOOL, "wcs", path, repr(x), repr(y)).splitlines())
    return float(out["ra_deg"]), float(out["dec_deg"])


def xy2sky(path, x, y):
    ra, dec = run("xy2sky", "-d", "-n", "9", path, repr(x + 1), repr(y + 1)).split()[:2]
    return float(ra), float(dec)


def separation_deg(a, b):
    ra1, dec1, ra2, dec2 = map(math.radians, (*a, *b))
    s = (math.sin((dec2 - dec1) / 2) ** 2 +
         math.cos(dec1) * math.cos(dec2) * math.sin((ra2 - ra1) / 2) ** 2)
    return math.degrees(2 * math.asin(min(1.0, math.sqrt(s))))


def random_header(i):
    h = fits.Header()
    h["SIMPLE"] = True
    h["BITPIX"] = 16
    h["NAXIS"] = 2
    h["NAXIS1"] = 64
    h["NAXIS2"] = 48
    h["BZERO"] = 32768
    kind = ["crota2", "both", "cd", "swapped"][i % 4]
    ra = rng.choice([rng.uniform(0, 360), rng.uniform(0, 0.5), rng.uniform(359.5, 360)])
    dec = rng.choice([rng.uniform(-80, 80), rng.uniform(84, 89), rng.uniform(-89, -84)])
    scale = 10 ** rng.uniform(-4.5, -2.5)
    rotation = rng.uniform(-180, 180)
    sx, sy = -scale * rng.uniform(0.9, 1.1), scale * rng.uniform(0.9, 1.1)
    if rng.random() < 0.3:
        sx = -sx  # a mirrored frame
    axes = ("DEC--TAN", "RA---TAN") if kind == "swapped" else ("RA---TAN", "DEC--TAN")
    h["CTYPE1"], h["CTYPE2"] = axes
    h["CRPIX1"] = rng.uniform(-50, 100)
    h["CRPIX2"] = rng.uniform(-50, 100)
    h["CRVAL1"], h["CRVAL2"] = (dec, ra) if kind == "swapped" else (ra, dec)
    if kind == "cd":
        t = math.radians(rotation)
        h["CD1_1"], h["CD1_2"] = sx * math.cos(t), -sy * math.sin(t)
        h["CD2_1"], h["CD2_2"] = sx * math.sin(t), sy * math.cos(t)
    else:
        h["CDELT1"], h["CDELT2"] = sx, sy
        if kind == "crota2":
            h["CROTA2"] = rotation
        elif kind == "both":
            h["CROTA1"] = h["CROTA2"] = rotation
    h["EQUINOX"] = 2000.0
    return h


def write(path, header):
    data = np.arange(header["NAXIS1"] * header["NAXIS2"], dtype=">i2").tobytes()
    data += b"\0" * (-len(data) % 2880)
    with open(path, "wb") as f:
        f.write(header.tostring().encode("ascii") + data)


def world(wcs, x, y):
    """(RA, Dec) [deg] at 0-based pixel (x, y); wcslib answers in axis order."""
    a, b = (float(v) for v in wcs.wcs_pix2world(x, y, 0))
    return (b, a) if wcs.wcs.lng == 1 else (a, b)


def pixels():
    return [(rng.uniform(-200, 300), rng.uniform(-200, 300)) for _ in range(4)] + [(0.0, 0.0)]


def header_case(i):
    header = random_header(i)
    source = os.path.join(work, f"wcs{i}.fits")
    write(source, header)
    reference = WCS(header)
    saved = os.path.join(work, f"wcs{i}.saved.fits")
    flipped = os.path.join(work, f"wcs{i}.flipped.fits")
    run(QMTOOL, "load", source, "--save", saved)
    run(QMTOOL, "load", source, "--flip-h", "--flip-v", "--save", flipped)
    for x, y in pixels():
        want = world(reference, x, y)
        got = qmtool_sky(source, x, y)
        check(separation_deg(got, want) < TOLERANCE_DEG, f"wcs{i} ({x}, {y}): {got} vs wcslib {want}")
        if header["CTYPE1"].startswith("RA"):  # xy2sky reads axis 1 as longitude
            tools = xy2sky(source, x, y)
            check(separation_deg(got, tools) < TOLERANCE_DEG, f"wcs{i} ({x}, {y}): {got} vs xy2sky {tools}")
        for path in (saved, flipped):
            written = world(WCS(fits.getheader(path)), x, y)
            check(separation_deg(written, want) < TOLERANCE_DEG, f"{path} ({x}, {y}): {written} vs {want}")


with ThreadPoolExecutor(8) as pool:
    list(pool.map(header_case, range(48)))

# A real solved frame: its matrix has a slight skew that a scale-and-rotation record can only
# approximate, to well under an arcsecond over the frame.
thumbnail = os.path.join(work, "thumbnail.fits")
with gzip.open(os.path.join(DATA, "thumbnail-image.fit.gz")) as src, open(thumbnail, "wb") as dst:
    dst.write(src.read())
reference = WCS(fits.getheader(thumbnail))
for x, y in [(0.0, 0.0), (255.0, 255.0), (128.0, 40.0)]:
    want = world(reference, x, y)
    got = qmtool_sky(thumbnail, x, y)
    check(separation_deg(got, want) * 3600 < 0.5, f"thumbnail ({x}, {y}): {got} vs {want}")

for f in failures[:20]:
    print(f)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
