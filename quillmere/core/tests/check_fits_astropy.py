"""FITS reading and writing through qmtool, judged by astropy, numpy and fitsverify.

Files of every BITPIX with BZERO/BSCALE/BLANK variants are written with astropy's header and
numpy's big-endian bytes; the pixels qmtool loads (saved through its writer) must equal the
conversion computed here independently: scale, round halves to even, clamp to 0..65535, BLANK
and non-finite values to 0. Every written file must pass fitsverify, read back in astropy, keep
the source's foreign cards, and load to itself again."""
import gzip
import re
import os
import subprocess
import sys
import tempfile
import warnings

import numpy as np
from astropy.io import fits
from astropy.utils.exceptions import AstropyWarning

warnings.simplefilter("ignore", AstropyWarning)
QMTOOL = os.path.join(os.environ["SKY_BIN_DIR"], "qmtool")
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
OWNED = {"SIMPLE", "BITPIX", "NAXIS", "NAXIS1", "NAXIS2", "NAXIS3", "BSCALE", "BZERO", "BLANK",
         "DATE", "DATE-OBS", "CREATOR", "EXPOSURE", "EXPTIME", "EXP-TIME", "TIME-OBS", "UT",
         "UT-START", "UT-END", "TIMESYS", "FLAT", "DARK", "FLAT-IMG", "DARK-IMG", "OBJCTRA",
         "OBJCTDEC", "END", "HISTORY", "DATAMIN", "DATAMAX", "EQUINOX", "CUNIT1", "CUNIT2",
         "CTYPE1", "CTYPE2", "CRPIX1", "CRPIX2", "CRVAL1", "CRVAL2", "CDELT1", "CDELT2", "CROTA1",
         "CROTA2"}
STALE = re.compile(r"^(CD|PC|PV|PS)\d+_\d+$|^(A|B|AP|BP)_(\d+_\d+|ORDER)$|^(WCSAXES|LONPOLE|LATPOLE)$")
rng = np.random.default_rng(20261212)
failures = []
work = tempfile.mkdtemp()


def check(ok, what):
    if not ok:
        failures.append(what)


def qmtool(*args):
    return subprocess.run([QMTOOL, *map(str, args)], capture_output=True, text=True)


def expected_pixels(raw, bzero, bscale, blank):
    values = raw.astype(np.float64)
    with np.errstate(invalid="ignore", over="ignore"):
        scaled = values if (bzero == 0 and bscale == 1) else values * bscale + bzero
        pixels = np.clip(np.rint(scaled), 0, 65535)
    pixels[~np.isfinite(values)] = 0
    if blank:
        pixels[values == blank] = 0
    return pixels.astype(np.uint16)


def write_raw(path, raw, cards):
    header = fits.Header()
    header["SIMPLE"] = True
    header["BITPIX"] = {np.dtype(">u1"): 8, np.dtype(">i2"): 16, np.dtype(">i4"): 32,
                        np.dtype(">f4"): -32}[raw.dtype]
    header["NAXIS"] = 2
    header["NAXIS1"] = raw.shape[1]
    header["NAXIS2"] = raw.shape[0]
    for key, value in cards:
        header[key] = value
    data = raw.tobytes()
    data += b"\0" * (-len(data) % 2880)
    with open(path, "wb") as f:
        f.write(header.tostring().encode("ascii") + data)


def verify_and_read(path):
    v = subprocess.run(["fitsverify", "-q", path], capture_output=True, text=True)
    check(v.returncode == 0 and "verification OK" in v.stdout, f"fitsverify {path}: {v.stdout}{v.stderr}")
    with fits.open(path) as hdul:
        return hdul[0].header.copy(), np.array(hdul[0].data)


def round_trip(name, source, expected, extra_args=()):
    saved = os.path.join(work, name + ".saved.fits")
    r = qmtool("load", source, "--save", saved, *extra_args)
    if r.returncode != 0:
        failures.append(f"{name}: load failed: {r.stderr}")
        return
    header, data = verify_and_read(saved)
    check(data.dtype == np.uint16 and data.shape == expected.shape and np.array_equal(data, expected),
          f"{name}: pixels differ from the independent conversion")
    # The source's other cards are all kept, in order; stale coordinate cards go with the
    # coordinates the writer writes itself.
    def foreign(h, drop_coordinates):
        return [(c.keyword, str(c.value)) for c in h.cards
                if c.keyword not in OWNED and c.keyword != ""
                and not (drop_coordinates and STALE.match(c.keyword))]
    new_coordinates = "CDELT1" in header
    check(foreign(fits.getheader(source), new_coordinates) == foreign(header, False),
          f"{name}: foreign cards changed")
    check(not (new_coordinates and any(STALE.match(k) for k in header)), f"{name}: stale coordinate cards")
    again = os.path.join(work, name + ".again.fits")
    r = qmtool("load", saved, "--save", again)
    check(r.returncode == 0, f"{name}: reload failed: {r.stderr}")
    _, data2 = verify_and_read(again)
    check(np.array_equal(data2, data), f"{name}: load(save(x)) != x")


def bitpix_cases():
    shape = (7, 13)
    ints16 = rng.integers(-32768, 32767, size=shape, dtype=np.int64)
    ints16[0, :4] = [-32768, -1, 0, 32767]
    ints32 = rng.integers(-2**31, 2**31 - 1, size=shape, dtype=np.int64)
    ints32[0, :3] = [-2**31, 0, 65535]
    small32 = rng.integers(-100, 70000, size=shape, dtype=np.int64)
    floats = (rng.normal(30000, 20000, size=shape)).astype(np.float32)
    floats[0, :8] = [65535.5, -0.4, 2.5, 3.5, np.nan, np.inf, -np.inf, 0.5]
    halves = (rng.integers(0, 20000, size=shape) + 0.5).astype(np.float32)
    bytes8 = rng.integers(0, 255, size=shape, dtype=np.int64)
    return [
        ("u8", bytes8.astype(">u1"), []),
        ("u8_scaled", bytes8.astype(">u1"), [("BSCALE", 257.0), ("BZERO", 0.0)]),
        ("u8_blank", bytes8.astype(">u1"), [("BLANK", int(bytes8[1, 1]))]),
        ("i16_unsigned", ints16.astype(">i2"), [("BZERO", 32768)]),
        ("i16_plain", ints16.astype(">i2"), []),
        ("i16_scaled", ints16.astype(">i2"), [("BZERO", 30000.25), ("BSCALE", 0.75)]),
        ("i16_blank", ints16.astype(">i2"), [("BZERO", 32768), ("BLANK", -32768)]),
        ("i16_blank0", ints16.astype(">i2"), [("BLANK", 0)]),
        ("i32_plain", small32.astype(">i4"), []),
        ("i32_unsigned", ints32.astype(">i4"), [("BZERO", 2147483648)]),
        ("i32_scaled", ints32.astype(">i4"), [("BSCALE", 1.0 / 32768), ("BZERO", 32768.5)]),
        ("i32_blank", small32.astype(">i4"), [("BLANK", int(small32[2, 2]))]),
        ("f32", floats.astype(">f4"), []),
        ("f32_halves", halves.astype(">f4"), []),
        ("f32_scaled", floats.astype(">f4"), [("BSCALE", 0.5), ("BZERO", 100.0)]),
    ]


for name, raw, cards in bitpix_cases():
    source = os.path.join(work, name + ".fits")
    write_raw(source, raw, cards + [("OBJECT", "it's a test"), ("FILTER", "R"), ("EXPTIME", 30.0)])
    d = dict(cards)
    round_trip(name, source, expected_pixels(raw, d.get("BZERO", 0), d.get("BSCALE", 1), d.get("BLANK", 0)))

# Real files: a survey cut-out with BZERO/BSCALE and a real amateur CCD frame.
with fits.open(os.path.join(DATA, "scale.fits"), do_not_scale_image_data=True) as hdul:
    h = hdul[0].header
    round_trip("scale", os.path.join(DATA, "scale.fits"),
               expected_pixels(hdul[0].data, h["BZERO"], h["BSCALE"], 0))
thumbnail = os.path.join(work, "thumbnail.fits")
with gzip.open(os.path.join(DATA, "thumbnail-image.fit.gz")) as src, open(thumbnail, "wb") as dst:
    dst.write(src.read())
with fits.open(thumbnail, do_not_scale_image_data=True) as hdul:
    h = hdul[0].header
    expected = expected_pixels(hdul[0].data, h.get("BZERO", 0), h.get("BSCALE", 1), 0)
round_trip("thumbnail", thumbnail, expected)
# Flips: the saved file keeps the camera's orientation.
round_trip("thumbnail_flipped", thumbnail, expected, ("--flip-h", "--flip-v"))

# SBIG files, plain and compressed, saved as FITS with their header kept as comments.
def sbig_file(path, compressed, pixels):
    height, width = pixels.shape
    header = (("ST-7 Compressed Image" if compressed else "ST-7 Image") + "\n\r" +
              f"File_version = 3\n\rData_version = 1\n\rExposure = 150\n\rWidth = {width}\n\r"
              f"Height = {height}\n\rDate = 10/23/99\n\rTime = 01:02:03\n\rEnd\n\r").encode()
    body = b""
    for row in pixels.astype(np.int64):
        if not compressed:
            body += row.astype("<u2").tobytes()
            continue
        deltas = b""
        for previous, value in zip(row[:-1], row[1:]):
            d = int(value) - int(previous)
            deltas += bytes([d & 0xFF]) if -127 <= d <= 127 else b"\x80" + int(value).to_bytes(2, "little")
        body += (len(deltas) + 2).to_bytes(2, "little") + int(row[0]).to_bytes(2, "little") + deltas
    with open(path, "wb") as f:
        f.write(header.ljust(2048, b"\0") + body)


sbig_pixels = rng.integers(900, 1100, size=(9, 11)).astype(np.uint16)
sbig_pixels[2, 3], sbig_pixels[4, 0], sbig_pixels[5, 5] = 60000, 0, 65535
for compressed in (False, True):
    name = "sbig_compressed" if compressed else "sbig_plain"
    source = os.path.join(work, name + ".st7")
    sbig_file(source, compressed, sbig_pixels)
    saved = os.path.join(work, name + ".fits")
    r = qmtool("load", source, "--save", saved)
    check(r.returncode == 0, f"{name}: {r.stderr}")
    header, data = verify_and_read(saved)
    check(np.array_equal(data, sbig_pixels), f"{name}: pixels differ")
    check(header["EXPTIME"] == 1.5 and "        Exposure = 150" in header.tostring(), f"{name}: header")

# The display picture is the table applied to every pixel (palette indices 0..236).
pgm = os.path.join(work, "display.pgm")
r = qmtool("load", thumbnail, "--display", pgm)
with open(pgm, "rb") as f:
    magic, size, maxval, pixels = f.read().split(b"\n", 3)
check(magic == b"P5" and size == b"256 256" and maxval == b"236", f"pgm header {magic} {size} {maxval}")
out = dict(line.split("=", 1) for line in r.stdout.splitlines())
low, high = int(out["display_low"]), int(out["display_high"])
levels = np.frombuffer(pixels, np.uint8).reshape(256, 256).astype(np.float64)
want = np.clip(np.rint((expected.astype(np.float64) - low) / (high - low) * 236), 0, 236)
check(np.array_equal(levels, want), "display picture differs from the linear table")

# A file that cannot be read leaves no output.
bad = os.path.join(work, "truncated.fits")
with open(thumbnail, "rb") as f:
    open(bad, "wb").write(f.read()[:5000])
out_file = os.path.join(work, "never.fits")
r = qmtool("load", bad, "--save", out_file)
check(r.returncode == 1 and "Unexpected end reading FITS file" in r.stderr and not os.path.exists(out_file),
      f"truncated file: {r.returncode} {r.stderr}")

for f in failures[:20]:
    print(f)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
