"""Shared by the overlay checks: the real survey header, copies moved to other fields, fwtool's
CSV tables and the star catalogue made from real Tycho-2 positions."""
import csv
import io
import math
import os
import subprocess
import sys
import warnings

from astropy.io import fits
from astropy.wcs import WCS

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../../kit/tests"))
from fwtool_check import SOURCE, fwtool, scratch  # noqa: E402,F401

warnings.simplefilter("ignore")  # astropy's notes on the survey's non-standard SKEW card
work = scratch()
REAL = os.path.join(SOURCE, "fenwarde/browser/core/tests/data/dss.14.29.56-62.41.05.hdr")
SIZE = 1000


def moved(name, ra, dec):
    """The real header with its plate centre, and the object, at (ra, dec)."""
    header = fits.Header.fromstring(open(REAL).read())
    hours = ra / 15
    header["PLTRAH"], header["PLTRAM"] = int(hours), int(hours * 60 % 60)
    header["PLTRAS"] = round(hours * 3600 % 60, 4)
    header["PLTDECSN"] = "+" if dec >= 0 else "-"
    header["PLTDECD"], header["PLTDECM"] = int(abs(dec)), int(abs(dec) * 60 % 60)
    header["PLTDECS"] = round(abs(dec) * 3600 % 60, 3)
    header["OBJCTX"] = header["PPO3"] / header["XPIXELSZ"]
    header["OBJCTY"] = header["PPO6"] / header["YPIXELSZ"]
    path = os.path.join(work, name + ".hdr")
    with open(path, "w") as f:
        f.write(header.tostring())
    return path, header


def anchored_wcs(header):
    header = header.copy()
    header["CNPIX1"] = round(math.floor(header["OBJCTX"]) - 0.5 * SIZE)
    header["CNPIX2"] = round(math.floor(header["OBJCTY"]) - 0.5 * SIZE)
    return WCS(header)


def table(*args):
    return list(csv.DictReader(io.StringIO(fwtool(*args).stdout)))


def converted_stars(limit="20.5"):
    """A folder with the star catalogue converted from scripts/make-tycho's real stars."""
    tycho = os.path.join(work, "tycho.dat")
    if not os.path.exists(tycho):
        subprocess.run([os.path.join(SOURCE, "scripts/make-tycho"), tycho], check=True, capture_output=True)
    folder = os.path.join(work, "stars-" + limit)
    os.makedirs(folder, exist_ok=True)
    fwtool("tycho-convert", tycho, "--limit", limit, "--dir", folder)
    return folder
