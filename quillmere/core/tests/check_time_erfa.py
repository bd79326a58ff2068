"""Calendar, sidereal angle and angular distance through qmtool, judged by ERFA."""
import math
import os
import random
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import erfa

QMTOOL = os.path.join(os.environ["SKY_BIN_DIR"], "qmtool")
rng = random.Random(20261212)
failures = []


def qmtool(*args):
    out = subprocess.run([QMTOOL, *map(str, args)], check=True, capture_output=True, text=True).stdout
    return dict(line.split("=", 1) for line in out.splitlines())


def check(ok, what):
    if not ok:
        failures.append(what)


def calendar_case(_):
    y, m = rng.randint(1600, 2500), rng.randint(1, 12)
    d = rng.randint(1, 28) + rng.random()
    jd = float(qmtool("jd", y, m, repr(d))["jd"])
    want = sum(erfa.cal2jd(y, m, int(d))) + (d - int(d))
    check(abs(jd - want) < 1e-9, f"jd {y} {m} {d}: {jd} != {want}")
    ey, em, ed, ef = erfa.jd2cal(jd, 0.0)
    got = qmtool("date", repr(jd))["date"].split()
    check(int(got[0]) == ey and int(got[1]) == em and abs(float(got[2]) - (ed + ef)) < 1e-8,
          f"date {jd}: {got} != {ey} {em} {ed + ef}")


def sidereal_case(_):
    jd = 2415020.5 + rng.random() * 73000
    lon = rng.uniform(-180, 180)
    lst = float(qmtool("sidereal", repr(jd), repr(lon))["lst_deg"])
    # Longitude passes through a single-precision float, as the settings store it.
    lon32 = float(__import__("numpy").float32(lon))
    want = math.degrees(erfa.gmst82(jd, 0.0)) - lon32
    diff = (lst - want + 180) % 360 - 180
    check(abs(diff) * 3600 < 0.002, f"sidereal {jd} {lon}: {lst} vs {want} ({diff * 3600:.5f} arcsec)")


def distance_case(i):
    ra1, dec1 = rng.uniform(0, 24), rng.uniform(-89.9, 89.9)
    scale = 10 ** rng.uniform(-6, 2)
    ra2 = (ra1 + rng.uniform(-1, 1) * scale / 15) % 24
    dec2 = max(-90, min(90, dec1 + rng.uniform(-1, 1) * scale))
    got = qmtool("distance", repr(ra1), repr(dec1), repr(ra2), repr(dec2))
    a1, d1, a2, d2 = (math.radians(ra1 * 15), math.radians(dec1), math.radians(ra2 * 15),
                      math.radians(dec2))
    want = erfa.seps(a1, d1, a2, d2)
    check(abs(math.radians(float(got["distance_deg"])) - want) < 1e-9,
          f"distance {ra1} {dec1} {ra2} {dec2}: {got['distance_deg']} vs {math.degrees(want)}")
    if want > 1e-5:
        want_pa = math.degrees(erfa.pas(a2, d2, a1, d1) - math.pi) % 360
        diff = (float(got["pa_deg"]) - want_pa + 180) % 360 - 180
        check(abs(diff) < 1e-6, f"pa {ra1} {dec1} {ra2} {dec2}: {got['pa_deg']} vs {want_pa}")


with ThreadPoolExecutor(8) as pool:
    for case in (calendar_case, sidereal_case, distance_case):
        list(pool.map(case, range(1200)))
qmtool("distance", 3, 40, 3, 40)  # identical positions: exit 0

for f in failures[:20]:
    print(f)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
