"""The place and motion "Coordinates, Tracking and Stacking" takes from a known object (qmtool
motion) against PyEphem for real minor planets of the orbit fixture (from Debian's kstars-data),
seen from a site: the place within 1", the speed within 0.01"/min and the position angle within
0.1 deg for objects moving faster than 0.1"/min."""
import datetime
import importlib.machinery
import math
import os
import subprocess
import sys
import tempfile

import ephem

TOP = os.environ["SKY_SOURCE_DIR"]
QMTOOL = os.path.join(os.environ["SKY_BIN_DIR"], "qmtool")
ORBITS = os.path.join(TOP, "quillmere/core/tests/data/orbits")
gen = importlib.machinery.SourceFileLoader("gen", os.path.join(TOP, "scripts/make-quillmere-samples")).load_module()
NAMES = ["(1) Ceres", "(4) Vesta", "(9) Metis", "(433) Eros", "(1036) Ganymed", "(2060) Chiron", "2022 OH10"]
JD_UT = 2459801.375
failures = []


def place(body, jd):
    """Topocentric astrometric J2000 place [deg] at the generator's site."""
    when = ephem.Date(jd - 2415020.0)
    return gen.topocentric_astrometric(body, when.datetime())[:2]


def distance_pa(a, b):
    ra1, d1, ra2, d2 = map(math.radians, (*a, *b))
    dist = math.degrees(math.acos(min(1.0, math.sin(d1) * math.sin(d2)
                                      + math.cos(d1) * math.cos(d2) * math.cos(ra2 - ra1))))
    pa = math.degrees(math.atan2(math.sin(ra2 - ra1) * math.cos(d2),
                                 math.cos(d1) * math.sin(d2) - math.sin(d1) * math.cos(d2) * math.cos(ra2 - ra1)))
    return dist, pa % 360


with tempfile.TemporaryDirectory() as work:
    cfg = os.path.join(work, "Quillmere.cfg")
    with open(cfg, "w") as f:
        f.write(f"[ObservingSite]\nLongitude={-gen.SITE_LON_EAST}\nLatitude={gen.SITE_LAT}\nHeight={gen.SITE_HEIGHT}\n"
                f"[Ephemeris]\nDeltaT={gen.DELTA_T}\n[Paths]\nMPCOrbDir={ORBITS}/\nOutDir={work}/\n")
    for name in NAMES:
        line = gen.orbit_line(name)
        body = gen.ephem_body(line)
        out = subprocess.run([QMTOOL, "motion", "--cfg", cfg, "--jd", str(JD_UT), "--object", line[:7].strip()],
                             capture_output=True, text=True, check=True).stdout
        got = dict(l.split("=", 1) for l in out.splitlines())
        ra, dec = place(body, JD_UT)
        d = math.hypot((float(got["ra_deg"]) - ra) * math.cos(math.radians(dec)), float(got["dec_deg"]) - dec) * 3600
        dist, pa = distance_pa(place(body, JD_UT - 1 / 48), place(body, JD_UT + 1 / 48))
        speed = dist * 3600 / 60
        dpa = (float(got["pa"]) - pa + 180) % 360 - 180
        print(f"{name}: place {d:.3f}\", speed {got['speed']} vs {speed:.5f}, PA {got['pa']} vs {pa:.4f}")
        if d > 1.0:
            failures.append(f"{name}: place {d:.3f}\" from PyEphem")
        if abs(float(got["speed"]) - speed) > 0.01:
            failures.append(f"{name}: speed {got['speed']} against {speed:.5f}")
        if speed > 0.1 and abs(dpa) > 0.1:
            failures.append(f"{name}: PA {got['pa']} against {pa:.4f}")

if failures:
    sys.exit("\n".join(failures))
