"""The image cache through fwtool: the match rule as one table, stored entries read by plistlib,
ImageMagick, opj_dump and tiffinfo, the index file against the folder's entries, failed stores and
hostile folders."""
import glob
import hashlib
import os
import plistlib
import shutil
import struct
import sys

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../../kit/tests"))
from fwtool_check import BIN, SOURCE, expect, finish, fwtool, keys, run, scratch  # noqa: E402

work = scratch()
HEADER = os.path.join(SOURCE, "fenwarde/browser/core/tests/data/dss.14.29.56-62.41.05.hdr")
GIF = os.path.join(work, "survey.gif")
Image.frombytes("L", (100, 100), bytes((x * 7 + y * 3) % 256 for y in range(100) for x in range(100))).save(GIF)
IDENTIFIER = "Fenwarde Identifier"


def query(ra=217.48, dec=-62.68, w=15, h=15, survey=2, name="NGC5643"):
    return ["--ra", ra, "--dec", dec, "--width", w, "--height", h, "--survey", survey, "--name", name]


def store(folder, *options, **q):
    return keys(fwtool("cache", "store", "--dir", folder, "--image", GIF, "--header", HEADER, *options,
                       *query(**q)).stdout)["path"]


def folder_with(entry):
    """A new cache folder holding one entry stored with the query `entry`, or none."""
    folder = scratch()
    if entry is not None:
        store(folder, **entry)
    return folder


def match(folder, *options, **q):
    return keys(fwtool("cache", "match", "--dir", folder, *options, *query(**q)).stdout)


# The match rule, one row a case: (stored entry or None, options, query, matches).
bundle = scratch()
demo = os.path.join(bundle, "M033_demo.xml")
arcmin = 1 / 60
cases = [
    ("size 15x15 against 15.4x15.5", dict(w=15.4, h=15.5), [], dict(), True),
    ("size 15x15 against 15.5x15.5", dict(w=15.5, h=15.5), [], dict(), False),
    ("size off, 15.5x15.5", dict(w=15.5, h=15.5), ["--size-match", "0"], dict(), True),
    ("survey 1 and 2", dict(survey=1), ["--survey-match", "1"], dict(survey=2), True),
    ("survey 2 and 3", dict(survey=3), ["--survey-match", "1"], dict(survey=2), False),
    ("survey off, 2 and 3", dict(survey=3), [], dict(survey=2), True),
    ("centre at the tolerance", dict(), ["--tolerance", "0"], dict(), False),
    ("centre inside", dict(), [], dict(dec=-62.68 + 0.9 * arcmin), True),
    ("centre outside", dict(), [], dict(dec=-62.68 + 1.1 * arcmin), False),
    ("M033 survey 2 with the demo", None, ["--bundle", bundle], dict(name="M033", survey=2), demo),
    ("M033 survey 3 with the demo", None, ["--bundle", bundle], dict(name="M033", survey=3), False),
    ("M033 survey 2 without the demo", None, [], dict(name="M033", survey=2), False),
]
plistlib.dump({IDENTIFIER: "Fenwarde Cache File"}, open(demo, "wb"))
for label, entry, options, q, expected in cases:
    folder = folder_with(entry)
    found = match(folder, *options, **q)["path"]
    stored = sorted(set(glob.glob(os.path.join(folder, "*.xml"))) - set(glob.glob(os.path.join(folder, "_*"))))
    want = expected if isinstance(expected, str) else (stored[0] if expected and stored else "")
    expect(found == want, f"{label}: {found!r}, expected {want!r}")
for use, option, allow in (("1", [], "1"), ("1", ["--option"], "0"), ("0", [], "0"), ("0", ["--option"], "1")):
    got = match(folder_with(None), "--use-cache", use, *option)["allow"]
    expect(got == allow, f"use-cache {use} {option}: allow={got}")

# Stored entries in each format, read by plistlib and the formats' own tools.
wcs = os.path.join(work, "plate.bin")
fwtool("plate", HEADER, "--size", "100", "100", "--wcs-out", wcs)
plate = struct.unpack(">55d", open(wcs, "rb").read())
formats = [("1", [], "BMP"), ("2", [], "GIF"), ("3", ["--quality", "55"], "JPEG"), ("4", [], "JP2"), ("5", [], "PNG"),
           ("6", ["--tiff", "0"], "None"), ("6", ["--tiff", "1"], "LZW"), ("6", ["--tiff", "2"], "PackBits"),
           ("6", ["--tiff", "7"], "None"), ("9", ["--quality", "55"], "JPEG")]  # unknown tags: their defaults
for tag, options, kind in formats:
    folder = scratch()
    path = store(folder, "--format", tag, *options, ra=10.5, dec=41.25, survey=3)
    raw = open(path, "rb").read()
    entry = plistlib.loads(raw)
    first = raw.decode().split("<key>")[1].split("</key>")[0]
    expect(first == IDENTIFIER and raw.find(b"Fenwarde Cache File") + 19 <= 511, f"{kind}: identifier first")
    expect(set(entry) == {IDENTIFIER, "Date Stamp", "NSBitmapImageRep Data", "DSS Coord", "DSS Survey ID",
                          "DSS Image Width arcmin", "DSS Image Height arcmin", "DSS WorldCoor"}, f"{kind}: keys {set(entry)}")
    expect(struct.unpack(">55d", entry["DSS WorldCoor"]) == plate, f"{kind}: plate")
    coord = plistlib.loads(entry["DSS Coord"])
    expect(coord.get("class") == "NGCCoord" and coord["ra"] == 10.5 and coord["dec"] == 41.25, f"{kind}: coord {coord}")
    image = os.path.join(folder, "image.bin")
    open(image, "wb").write(entry["NSBitmapImageRep Data"])
    if kind == "JP2":
        dumped = run("opj_dump", "-i", shutil.copy(image, image + ".jp2")).stdout
        expect("x1=100, y1=100" in dumped.replace(" ", " "), f"JPEG 2000 read by opj_dump: {dumped[:200]}")
    elif kind in ("None", "LZW", "PackBits"):
        info = run("tiffinfo", image).stdout
        expect(f"Compression Scheme: {kind}" in info, f"TIFF {kind}: {info}")
    else:
        got = run("identify", "-format", "%m %w %h %Q", image).stdout.split()
        expect(got[0].startswith(kind) and got[1:3] == ["100", "100"], f"{kind}: identify says {got}")
        if kind == "JPEG":
            expect(got[3] == "55", f"JPEG quality {got[3]}")
    dump = keys(fwtool("doc", "dump", path).stdout)
    expect(dump["DSS Coord"] == "10.5,41.25" and dump["DSS Survey ID"] == "3", f"{kind}: doc dump {dump}")

# The index file against the folder's entries, after stores, removals, a moved folder and a
# corrupted index.


def index_matches(folder):
    index = plistlib.load(open(os.path.join(folder, "_cacheIndex.xml"), "rb"))
    entries = {os.path.basename(p)[:-4]: p for p in glob.glob(os.path.join(folder, "*.xml"))
               if not p.endswith("_cacheIndex.xml")}
    return ({k: v["Cache File Path"] for k, v in index.items()} == entries, index)


folder = scratch()
for i in range(3):
    store(folder, name=f"N{i}", ra=10 + i)
store(folder, name="N0", ra=10)  # the same second: a unique name
ok, index = index_matches(folder)
expect(ok and len(index) == 4, f"after stores: {sorted(index)}")
os.remove(sorted(glob.glob(os.path.join(folder, "N1_*.xml")))[0])
fwtool("cache", "scan", "--dir", folder)
expect(index_matches(folder)[0], "after a removal")
moved = folder + "-moved"
os.rename(folder, moved)
fwtool("cache", "scan", "--dir", moved)
expect(index_matches(moved)[0], "after a moved folder")
open(os.path.join(moved, "_cacheIndex.xml"), "wb").write(b"<?xml version='1.0'?><plist><dict><key>")
rows = fwtool("cache", "scan", "--dir", moved).stdout.splitlines()
expect(index_matches(moved)[0] and len(rows) == 4 and rows[0] == "name,path,ra_deg,dec_deg,survey,width,height",
       f"after a corrupted index: {rows}")


# With a current index, a scan opens no entry file.
traced = run("strace", "-f", "-e", "trace=openat", os.path.join(BIN, "fwtool"), "cache", "scan", "--dir", moved).stderr
opened = [line for line in traced.splitlines() if moved in line and ".xml" in line and "_cacheIndex.xml" not in line]
expect(opened == [], f"entries opened with a current index: {opened}")

# A failed store leaves the folder byte-identical.
def snapshot(folder):
    return {name: hashlib.sha256(open(os.path.join(folder, name), "rb").read()).hexdigest()
            for name in sorted(os.listdir(folder))}


before = snapshot(moved)
text = os.path.join(work, "not-an-image.gif")
open(text, "w").write("this is no image")
cut = os.path.join(work, "cut.gif")
open(cut, "wb").write(open(GIF, "rb").read()[:-200])
for bad in (["--image", text, "--header", HEADER], ["--image", cut, "--header", HEADER],
            ["--image", GIF, "--header", text]):
    done = fwtool("cache", "store", "--dir", moved, *bad, *query(), check=False)
    expect(done.returncode == 1 and "could not be saved to Cache" in done.stderr, f"failed store: {done.stderr}")
    expect(snapshot(moved) == before, "a failed store changes nothing")

# Hostile folders: skipped without a crash.
hostile = scratch()
good = store(hostile, name="Good")
entry = plistlib.load(open(good, "rb"))
raw = open(good, "rb").read()
open(os.path.join(hostile, "truncated.xml"), "wb").write(raw[:len(raw) // 2])
plistlib.dump({**entry, "DSS Coord": "10 20", "DSS Survey ID": "two", "DSS Image Width arcmin": [1]},
              open(os.path.join(hostile, "types.xml"), "wb"))
plistlib.dump({**entry, "DSS WorldCoor": bytes(100)}, open(os.path.join(hostile, "short.xml"), "wb"))
other = plistlib.dumps({"class": "Colour", "version": 1, "red": 1.0, "green": 0.0, "blue": 0.0, "alpha": 1.0},
                       fmt=plistlib.FMT_BINARY)
plistlib.dump({**entry, "DSS Coord": other}, open(os.path.join(hostile, "colour.xml"), "wb"))
with open(os.path.join(hostile, "sparse.xml"), "wb") as f:
    f.truncate(2 << 30)
rows = fwtool("cache", "scan", "--dir", hostile).stdout.splitlines()
names = sorted(row.split(",")[0] for row in rows[1:])
expect(any(n.startswith("Good_") for n in names) and "truncated" not in names and "sparse" not in names,
       f"hostile scan: {names}")
listed = fwtool("cache", "list", "--dir", hostile).stdout
expect(listed.startswith("Cache Folder Path: " + hostile), f"hostile list: {listed[:80]}")
found = match(hostile, name="x")["path"]
expect(found == good, f"hostile match answers the good entry: {found}")
finish()
