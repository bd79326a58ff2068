"""PyEphem's ephemeris rate for minor planets, over the first COUNT element lines of an orbit file
in the published layout, at one instant.

Usage: pyephem_rate.py MPCORB COUNT JD_TT
Prints the rate (objects per second) on the first line, then "designation,ra_deg,dec_deg" of the
first five objects for the caller to compare with its own. PyEphem computes lazily: the timed
loop reads the astrometric place it computed, or it would time nothing."""
import sys
import time

import ephem

DELTA_T_S = 69.2  # TT - UT in 2025: PyEphem takes its dates as UT
PACKED_DIGITS = "0123456789ABCDEFGHIJKLMNOPQRSTUV"


def packed_epoch(text):
    """"K24AH" as a PyEphem date."""
    year = 100 * (ord(text[0]) - ord("A") + 10) + int(text[1:3])
    return ephem.Date(f"{year}/{PACKED_DIGITS.index(text[3])}/{PACKED_DIGITS.index(text[4])}")


def bodies(path, count):
    out = []
    with open(path, encoding="latin-1") as f:
        for line in f:
            if len(out) == count:
                break
            if len(line) < 103 or not line[26:35].strip() or line.startswith(("Des'n", "---")):
                continue
            b = ephem.EllipticalBody()
            b._H, b._G = float(line[8:13]), float(line[14:19])
            b._M, b._om, b._Om = float(line[26:35]), float(line[37:46]), float(line[48:57])
            b._inc, b._e, b._a = float(line[59:68]), float(line[70:79]), float(line[92:103])
            b._epoch_M = packed_epoch(line[20:25])
            b._epoch = ephem.J2000  # the equinox of the elements
            out.append((line[0:7].strip(), b))
    return out


def main():
    path, count, jd_tt = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
    listed = bodies(path, count)
    when = ephem.Date(jd_tt - DELTA_T_S / 86400 - 2415020.0)
    places = []
    start = time.perf_counter()
    for _, b in listed:
        b.compute(when)
        places.append((b.a_ra, b.a_dec))
    print(f"{len(listed) / (time.perf_counter() - start):.0f}")
    for (name, _), (ra, dec) in list(zip(listed, places))[:5]:
        print(f"{name},{float(ra) * 180 / ephem.pi:.7f},{float(dec) * 180 / ephem.pi:.7f}")


main()
