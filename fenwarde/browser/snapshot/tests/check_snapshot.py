"""Snapshots and picture archives through fwtool, read by plistlib and ImageMagick: the keys a
snapshot keeps and leaves out, the survey's own image bytes kept for "Extract", the plate as
`fwtool doc dump` gives it, and saves killed at random moments leaving the old file or the new."""
import io
import os
import plistlib
import random
import signal
import struct
import subprocess
import sys
import time

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../../kit/tests"))
from fwtool_check import BIN, SOURCE, expect, finish, fwtool, keys, run, scratch  # noqa: E402

work = scratch()
HEADER = os.path.join(SOURCE, "fenwarde/browser/core/tests/data/dss.14.29.56-62.41.05.hdr")
IDENTIFIER = "Fenwarde Identifier"
PREFERENCES = ["Camera Angle Correction BOOL", "Camera Overlay BOOL", "Camera Reset on Open BOOL",
               "Zoom Percent on Open", "Colorize BOOL", "Show Grid BOOL", "Show Labels BOOL"]


def gif(side, seed):
    rng = random.Random(seed)
    buffer = io.BytesIO()
    Image.frombytes("L", (side, side), bytes(rng.randrange(256) for _ in range(side * side))).save(buffer, "GIF")
    return buffer.getvalue()


wcs = os.path.join(work, "plate.bin")
fwtool("plate", HEADER, "--size", "100", "100", "--wcs-out", wcs)
plate = open(wcs, "rb").read()
coord = plistlib.dumps({"class": "NGCCoord", "version": 1, "ra": 217.4833, "dec": -62.6847}, fmt=plistlib.FMT_BINARY)


def params(name, image):
    p = {"Name": name, "Image Data": image, "DSS WorldCoor": plate, "DSS Coord": coord, "DSS Survey ID": 2,
         "DSS Image Width arcmin": 15.0, "DSS Image Height arcmin": 15.0, "Camera Info": "camera",
         "Grid Color": b"colour", "Camera Angle": 12.5}
    p.update({key: True for key in PREFERENCES})
    path = os.path.join(work, f"{name}.plist")
    plistlib.dump(p, open(path, "wb"), fmt=plistlib.FMT_BINARY)
    return path


survey = gif(100, 1)
out = os.path.join(work, "snapshot.xml")
fwtool("snapshot", "save", params("NGC5643", survey), out)
raw = open(out, "rb").read()
snap = plistlib.loads(raw)
expect(raw.decode().split("<key>")[1].startswith(IDENTIFIER) and snap[IDENTIFIER] == "Fenwarde Snapshot File",
       "identifier first")
expect("Camera Info" not in snap and not any(k in snap for k in PREFERENCES), f"left out: {sorted(snap)}")
expect(snap["Camera Angle"] == 12.5 and snap["Grid Color"] == b"colour" and "Date Stamp" in snap, "kept keys")
expect(snap["Image Data"] == survey, "the survey's GIF bytes kept as they came (Extract writes them)")
bitmap = os.path.join(work, "bitmap.bin")
open(bitmap, "wb").write(snap["NSBitmapImageRep Data"])
expect(run("identify", "-format", "%m %w %h", bitmap).stdout.split() == ["JPEG", "100", "100"], "cache format image")
dump = keys(fwtool("doc", "dump", out).stdout)
expect([float(v) for v in dump["DSS WorldCoor"].split(",")] == list(struct.unpack(">55d", plate)), "doc dump plate")
expect(dump["DSS Coord"] == "217.4833,-62.6847", f"doc dump coord {dump['DSS Coord']}")
not_document = os.path.join(work, "plain.xml")
open(not_document, "w").write("<plist><dict/></plist>")
expect(fwtool("doc", "dump", not_document, check=False).returncode == 1, "doc dump refuses a non-document")

# Saves killed at random moments: the file is the old snapshot or the new, never a broken one.
versions = [params(f"V{v}", gif(1500, v)) for v in (0, 1)]
fwtool("snapshot", "save", versions[0], out)
rng = random.Random(33)
for i in range(40):
    p = subprocess.Popen([os.path.join(BIN, "fwtool"), "snapshot", "save", versions[(i + 1) % 2], out],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(rng.uniform(0, 0.3))
    p.send_signal(signal.SIGKILL)
    p.wait()
    try:
        name = plistlib.load(open(out, "rb"))["Name"]
    except Exception as error:  # noqa: BLE001
        name = repr(error)
    expect(name in ("V0", "V1"), f"after kill {i}: {name}")

# Picture archives.
archive = os.path.join(work, "pictureArchive.xml")
fwtool("picture", "archive", archive, "--url", "file:///tmp/m33.png", "--dx", "10", "--dy", "-2.5", "--scale", "2",
       "--rotate", "90", "--opacity", "0.5", "--data", bitmap)
back = plistlib.load(open(archive, "rb"))
expect(back[IDENTIFIER] == "Fenwarde Picture Archive File" and back["Picture urlString"] == "file:///tmp/m33.png",
       f"archive {back}")
expect([back[f"Picture {k}Number"] for k in ("delHorz", "delVert", "scale", "rotate", "opacity")] ==
       [10.0, -2.5, 2.0, 90.0, 0.5], "archive numbers")
expect(back["Picture imageData"] == snap["NSBitmapImageRep Data"], "archive data")
fwtool("picture", "archive", archive, "--url", "http://example.invalid/x.png")
expect("Picture imageData" not in plistlib.load(open(archive, "rb")), "no data unless asked")
finish()
