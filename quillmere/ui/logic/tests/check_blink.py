"""qmtool blink against shifts known from outside.

A series cut from the sample frame (real Tycho-2 stars) at known integer shifts, written with
observation times out of slot order: the frames come out in time order, each drawn at exactly the
offset that puts its stars back in place, before and after flips. Then the sample series after a
reduction that writes world coordinates back: each frame's offset agrees within 1 pixel with the
shift astropy computes from the written world coordinates."""
import csv
import io
import os
import shutil
import subprocess
import sys
import tempfile
import warnings

import numpy as np
from astropy.io import fits
from astropy.wcs import WCS, FITSFixedWarning

warnings.simplefilter("ignore", FITSFixedWarning)

SOURCE = os.environ.get("SKY_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), *[".."] * 4)))
QMTOOL = os.path.join(os.environ.get("SKY_BIN_DIR", os.path.join(SOURCE, "build", "bin")), "qmtool")
SAMPLES = os.path.join(SOURCE, "samples", "quillmere")
failures = []


def blink(cfg, files, flips=()):
    args = [QMTOOL, "blink", "--cfg", cfg]
    for f in flips:
        args += ["--flip", f]
    run = subprocess.run(args + files, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"qmtool blink failed: {run.stderr}")
    return list(csv.DictReader(io.StringIO(run.stdout)))


def normalised(shifts):
    """Offsets moved so that the smallest is 0 on each axis."""
    low = shifts.min(axis=0)
    return shifts - low


def flipped(offsets, axis):
    o = offsets.copy()
    o[:, axis] = -o[:, axis]
    o[:, axis] -= min(0, o[:, axis].min())
    return o


def check_known_shifts(tmp):
    """Frame i's pixel (x, y) shows the sky of the first frame's (x - sx, y - sy): the star is
    drawn back in place at offset (-sx, -sy), normalised. x counts columns, y rows from the
    file's first row, as the program's pixels do."""
    data = fits.getdata(os.path.join(SAMPLES, "sample-1.fits")).astype(np.int32)
    header = fits.getheader(os.path.join(SAMPLES, "sample-1.fits"))
    shifts = np.array([(0, 0), (13, -7), (-21, 4), (6, 17), (-3, -12)])
    minutes = [40, 0, 30, 10, 20]  # slot order is not time order
    sky = int(np.median(data))
    files = []
    for i, ((sx, sy), m) in enumerate(zip(shifts, minutes)):
        frame = np.full_like(data, sky)
        h, w = data.shape
        frame[max(sy, 0):h + min(sy, 0), max(sx, 0):w + min(sx, 0)] = \
            data[max(-sy, 0):h + min(-sy, 0), max(-sx, 0):w + min(-sx, 0)]
        hdr = header.copy()
        hdr["DATE-OBS"] = f"2022-08-09T21:{m:02d}:00"
        path = os.path.join(tmp, f"shifted-{i + 1}.fits")
        fits.PrimaryHDU(frame.astype(np.uint16), hdr).writeto(path)
        files.append(path)
    cfg = os.path.join(tmp, "shifted.cfg")
    shutil.copy(os.path.join(SAMPLES, "Quillmere.cfg"), cfg)

    expected = normalised(-shifts)
    time_order = sorted(range(len(files)), key=lambda i: minutes[i])
    for flips in [(), ("h",), ("v",), ("hv", "h")]:
        want = expected
        for f in flips:
            if "h" in f:
                want = flipped(want, 0)
            if "v" in f:
                want = flipped(want, 1)
        rows = blink(cfg, files, flips)
        got_order = [int(r["frame"]) - 1 for r in rows]
        if got_order != time_order:
            failures.append(f"flips {flips}: order {got_order}, want {time_order}")
        if [r["file"] for r in rows] != [os.path.basename(files[i]) for i in time_order]:
            failures.append(f"flips {flips}: files {[r['file'] for r in rows]}")
        if [int(r["order"]) for r in rows] != list(range(1, len(files) + 1)):
            failures.append(f"flips {flips}: order column {[r['order'] for r in rows]}")
        for r in rows:
            i = int(r["frame"]) - 1
            if (int(r["dx"]), int(r["dy"])) != tuple(want[i]):
                failures.append(f"flips {flips}: frame {i + 1} at {r['dx']},{r['dy']}, want {tuple(want[i])}")
            jd = 2459801.375 + (minutes[i] + 0.5) / 1440  # 2022-08-09 21:00 UTC, mid-exposure
            if abs(float(r["jd_mid"]) - jd) > 1e-6:
                failures.append(f"frame {i + 1}: jd_mid {r['jd_mid']}, want {jd:.6f}")


def reduced_sample_series(tmp):
    """The sample series reduced with the write-back on; the world-coordinate copies."""
    folder, out = os.path.join(tmp, "series"), os.path.join(tmp, "out")
    shutil.copytree(SAMPLES, folder)
    os.makedirs(out)
    keys = {"CCDDir": folder, "StarCat": os.path.join(folder, "usnoa2"),
            "MPCOrbDir": os.path.join(folder, "orbits"), "OutDir": out,
            "USNOA2Dir": os.path.join(folder, "usnoa2")}
    cfg = os.path.join(folder, "Quillmere.cfg")
    text = []
    for line in open(cfg, encoding="latin-1").read().splitlines():
        key = line.split("=", 1)[0]
        text.append(f"{key}={keys[key]}/" if key in keys else line)
        if line == "[Settings]":
            text.append("SaveWCS=1")
    with open(cfg, "w", encoding="latin-1", newline="\r\n") as f:
        f.write("\n".join(text) + "\n")
    images = sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.startswith("sample-"))
    run = subprocess.run([QMTOOL, "reduce", "--cfg", cfg, "--answers",
                          os.path.join(folder, "answers.txt"), *images], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"qmtool reduce failed: {run.stderr}")
    return cfg, [p[:-5] + "_wcs.fits" for p in images]


def check_world_coordinates(tmp):
    cfg, copies = reduced_sample_series(tmp)
    rows = blink(cfg, copies)
    first = WCS(fits.getheader(copies[0]))
    h, w = fits.getdata(copies[0]).shape
    # Where frame i shows the sky of the first frame's middle: that point is drawn at the middle.
    ra, dec = first.pixel_to_world_values(w / 2, h / 2)
    shifts = []
    for path in copies:
        x, y = WCS(fits.getheader(path)).world_to_pixel_values(ra, dec)
        shifts.append((w / 2 - float(x), h / 2 - float(y)))
    want = normalised(np.array(shifts))
    for r in rows:
        i = int(r["frame"]) - 1
        if np.max(np.abs(np.array([int(r["dx"]), int(r["dy"])]) - want[i])) > 1.0:
            failures.append(f"{r['file']}: offset {r['dx']},{r['dy']}, world coordinates give "
                            f"{want[i][0]:.2f},{want[i][1]:.2f}")


with tempfile.TemporaryDirectory() as tmp:
    check_known_shifts(tmp)
    check_world_coordinates(tmp)
if failures:
    sys.exit("\n".join(failures))
print("blink offsets and order agree")
