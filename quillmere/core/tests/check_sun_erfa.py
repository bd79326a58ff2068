"""The Sun's geocentric vector of qmtool sun (the Earth's truncated series), judged by ERFA's
epv00 over 1950-2050: direction within 1 arcsecond, distance within 5e-6 AU."""
import math
import os
import random
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import erfa
import numpy as np

QMTOOL = os.path.join(os.environ["SKY_BIN_DIR"], "qmtool")
rng = random.Random(20261212)
JD_1950, JD_2050 = 2433282.5, 2469807.5


def case(jd):
    out = subprocess.run([QMTOOL, "sun", "--jd", repr(jd)], check=True, capture_output=True,
                         text=True).stdout
    got = dict(line.split("=", 1) for line in out.splitlines())
    sun = np.array([float(got[k]) for k in "xyz"])
    want = -erfa.epv00(jd, 0.0)[0][0]  # heliocentric Earth, negated
    angle = math.degrees(math.acos(min(1.0, sun @ want / np.linalg.norm(sun) / np.linalg.norm(want))))
    return jd, angle * 3600, abs(np.linalg.norm(sun) - np.linalg.norm(want))


jds = [JD_1950, 2451545.0, JD_2050] + [rng.uniform(JD_1950, JD_2050) for _ in range(300)]
with ThreadPoolExecutor(8) as pool:
    results = list(pool.map(case, jds))
failures = [r for r in results if r[1] >= 1.0 or r[2] >= 5e-6]
for jd, arcsec, au in failures[:20]:
    print(f"jd {jd}: direction off by {arcsec:.3f} arcsec, distance by {au:.2e} AU")
print(f"{len(failures)} failures in {len(results)} instants; largest: "
      f"{max(r[1] for r in results):.3f} arcsec, {max(r[2] for r in results):.2e} AU")
sys.exit(1 if failures else 0)
