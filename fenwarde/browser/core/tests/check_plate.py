"""The survey plate solution against astropy: wcslib turns the survey's plate keywords into a
polynomial distortion that is the same model, so pixel to sky agrees to 1e-6 arcsec and sky to
pixel to 1e-4 pixel, on the real header, turned north, moved to other fields and re-anchored.
The 440-byte record unpacks to the header's values."""
import math
import os
import struct
import sys
import warnings

import numpy as np
from astropy.io import fits
from astropy.wcs import WCS

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../../kit/tests"))
from fwtool_check import expect, finish, fwtool, keys, scratch  # noqa: E402

warnings.simplefilter("ignore")  # astropy's notes on the survey's non-standard SKEW card
work = scratch()
REAL = os.path.join(os.path.dirname(__file__), "data/dss.14.29.56-62.41.05.hdr")


def variant(name, **cards):
    header = fits.Header.fromstring(open(REAL).read())
    for key, value in cards.items():
        header[key] = value
    path = os.path.join(work, name + ".hdr")
    with open(path, "w") as f:
        f.write(header.tostring())
    return path, header


def quantised(value, quanta):
    return math.copysign(math.floor(abs(value) * quanta + 0.5), value) / quanta


def check(name, path, header, size=None):
    args = ["plate", path, "--grid", "21"] + (["--size", str(size), str(size)] if size else [])
    out = fwtool(*args).stdout
    head, grid = out.split("grid\n")
    got = keys(head)
    if size:  # the re-anchoring astropy is told of through CNPIX1/CNPIX2
        header = header.copy()
        header["CNPIX1"] = round(math.floor(header["OBJCTX"]) - 0.5 * size)
        header["CNPIX2"] = round(math.floor(header["OBJCTY"]) - 0.5 * size)
    wcs = WCS(header)
    x, y, ra, dec, xb, yb = np.array([[float(v) for v in line.split(",")] for line in grid.splitlines()]).T
    ara, adec = wcs.all_pix2world(x, y, 0)
    dra = np.abs((ara - ra + 180) % 360 - 180) * np.cos(np.radians(dec)) * 3600
    sky = max(dra.max(), (np.abs(adec - dec) * 3600).max())
    expect(sky < 1e-6, f"{name}: pixel to sky {sky} arcsec from astropy")
    px, py = wcs.all_world2pix(ra, dec, 0, tolerance=1e-12, maxiter=200)
    pix = max(np.abs(px - xb).max(), np.abs(py - yb).max())
    expect(pix < 1e-4, f"{name}: sky to pixel {pix} px from astropy")

    ora, odec = wcs.all_pix2world(header["OBJCTX"] - header["CNPIX1"] - 0.5,
                                  header["OBJCTY"] - header["CNPIX2"] - 0.5, 0)
    expect(abs(float(got["object_ra_deg"]) - quantised(float(ora), 2400)) < 1e-9 and
           abs(float(got["object_dec_deg"]) - quantised(float(odec), 36000)) < 1e-9,
           f"{name}: object {got['object_ra_deg']} {got['object_dec_deg']} vs astropy {ora} {odec}")
    return got


path, real = variant("real")
got = check("real header", path, real)
expect(abs(float(got["object_ra_deg"]) - 217.48333333) < 1e-6 and
       abs(float(got["object_dec_deg"]) + 62.68472222) < 1e-6, "the object sits at OBJCTRA/OBJCTDEC")
for name, cards in (("north", {"PLTDECSN": "+"}),
                    ("other field", {"PLTRAH": 3, "PLTRAM": 12, "PLTDECSN": "+", "PLTDECD": 41}),
                    ("near RA 0", {"PLTRAH": 0, "PLTRAM": 4, "PLTDECD": 5})):
    check(name, *variant(name.replace(" ", "-"), **cards))
for size in (100, 2000):
    check(f"re-anchored {size}", path, real, size)

# The record: 55 big-endian doubles in the header's order.
record = os.path.join(work, "wcs.bin")
fwtool("plate", REAL, "--wcs-out", record)
values = struct.unpack(">55d", open(record, "rb").read())
expected = [real["OBJCTX"], real["OBJCTY"],
            (real["PLTRAH"] + real["PLTRAM"] / 60 + real["PLTRAS"] / 3600) * math.pi / 12,
            -(real["PLTDECD"] + real["PLTDECM"] / 60 + real["PLTDECS"] / 3600) * math.pi / 180,
            real["PLTSCALE"], real["CNPIX1"], real["CNPIX2"], real["XPIXELSZ"], real["YPIXELSZ"]]
expected += [real[f"PPO{n}"] for n in range(1, 7)]
expected += [real[f"AMDX{n}"] for n in range(1, 21)] + [real[f"AMDY{n}"] for n in range(1, 21)]
expect(all(abs(a - b) <= 1e-15 * max(1, abs(b)) for a, b in zip(values, expected)), f"record {values}")

# A header without a plate solution is reported, and no record is written.
path, _ = variant("no-scale", PLTSCALE="unknown")
missing = os.path.join(work, "none.bin")
done = fwtool("plate", path, "--wcs-out", missing, check=False)
expect(done.returncode == 1 and "no plate solution" in done.stderr and not os.path.exists(missing),
       f"no solution: {done.returncode} {done.stderr}")
finish()
