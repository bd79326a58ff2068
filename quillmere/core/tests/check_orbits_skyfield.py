"""Ephemerides of real minor planets and comets through qmtool, judged by an independent
computation from the same elements: skyfield's two-body propagator for the object, ERFA's Earth
(epv00) and observer (gd2gc, c2t06a), light time iterated. PyEphem cross-checks the magnitudes.
Fixtures: tests/data/orbits (real elements from kstars-data, see convert_kstars.py)."""
import math
import os
import subprocess
import sys
from concurrent.futures import ProcessPoolExecutor

import ephem
import erfa
import numpy as np
from skyfield.keplerlib import ele_to_vec, propagate

QMTOOL = os.path.join(os.environ["SKY_BIN_DIR"], "qmtool")
DATA = os.path.join(os.environ["SKY_SOURCE_DIR"], "quillmere/core/tests/data/orbits")
GM = 0.01720209895 ** 2  # Gaussian constant [AU^3/d^2], as the elements are meant
LIGHT_DAYS_PER_AU = 0.0057755183
EPS = math.radians(23.4392911)
DELTA_T_S = 65.0  # the settings' default TT - UT
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def column(line, first, count):
    return line[first - 1:first - 1 + count].strip()


def packed(c):
    return "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz".index(c)


def read_elements():
    """Independent reading of both layouts: designation -> (T [JD], q, e, i, node, peri, H, G, comet)."""
    orbits = {}
    for line in open(os.path.join(DATA, "MPCOrb.dat")):
        if len(line) < 103 or not line[20:25].strip() or not line[21:23].isdigit():
            continue
        year = packed(line[20]) * 100 + int(line[21:23])
        epoch = sum(erfa.cal2jd(year, packed(line[23]), packed(line[24])))
        m, n = float(column(line, 27, 9)), float(column(line, 81, 11))
        e, a = float(column(line, 71, 9)), float(column(line, 92, 12))
        t = epoch - m / n if m < 180 else epoch + (360 - m) / n
        h, g = column(line, 9, 5), column(line, 15, 5)
        orbits[line[:7].strip()] = (t, (1 - e) * a, e, float(column(line, 60, 9)),
                                    float(column(line, 49, 9)), float(column(line, 38, 9)),
                                    float(h or 14), float(g or 0.15), False)
    for line in open(os.path.join(DATA, "Comet.dat")):
        day = float(column(line, 23, 7))
        t = sum(erfa.cal2jd(int(line[14:18]), int(line[19:21]), int(day))) + day % 1
        orbits[line[:14].replace(" ", "")] = (
            t, float(column(line, 30, 10)), float(column(line, 41, 9)), float(column(line, 72, 8)),
            float(column(line, 62, 8)), float(column(line, 52, 8)), float(column(line, 91, 5)),
            2.5 * float(column(line, 97, 4)), True)
    return orbits


ECL_TO_EQU = np.array([[1, 0, 0], [0, math.cos(EPS), -math.sin(EPS)], [0, math.sin(EPS), math.cos(EPS)]])


def heliocentric(elements, jd):
    t, q, e, incl, node, peri = elements[:6]
    pos, vel = ele_to_vec(q * (1 + e), e, math.radians(incl), math.radians(node), math.radians(peri),
                          0.0, GM)
    p, _ = propagate(pos, vel, t, jd, GM)
    return ECL_TO_EQU @ np.ravel(p)


def observer(jd, site):
    """Heliocentric observer [AU, ICRS axes]."""
    earth = erfa.epv00(jd, 0.0)[0][0]
    if site is None:
        return earth
    lon_west, lat, height = site
    itrs = erfa.gd2gc(1, math.radians(-lon_west), math.radians(lat), height) / erfa.DAU
    ut1 = jd - DELTA_T_S / 86400
    rc2t = erfa.c2t06a(jd, 0.0, ut1, 0.0, 0.0, 0.0)
    return earth + rc2t.T @ itrs


def expected(elements, jd, site):
    obs = observer(jd, site)
    helio = heliocentric(elements, jd)
    r_geo, delta_geo = np.linalg.norm(helio), np.linalg.norm(helio - obs)
    delta, previous = delta_geo, 0.0
    while abs(delta - previous) > 1e-12:
        helio = heliocentric(elements, jd - LIGHT_DAYS_PER_AU * delta)
        v = helio - obs
        previous, delta = delta, np.linalg.norm(v)
    ra, dec = erfa.c2s(v)
    return math.degrees(ra) % 360, math.degrees(dec), r_geo, delta_geo, np.linalg.norm(helio), delta, np.linalg.norm(obs)


def hg_magnitude(h, g, r, delta, sun):
    phase = math.acos(max(-1, min(1, (r * r + delta * delta - sun * sun) / (2 * r * delta))))
    tau = math.tan(phase / 2)
    phi1, phi2 = math.exp(-3.33 * tau ** 0.63), math.exp(-1.87 * tau ** 1.22)
    return h + 5 * math.log10(r * delta) - 2.5 * math.log10((1 - g) * phi1 + g * phi2)


def pyephem_magnitude(elements, jd):
    t, q, e, incl, node, peri, h, g, comet = elements
    if e >= 1:
        return None
    body = ephem.EllipticalBody()
    a = q / (1 - e)
    body._a, body._e, body._inc, body._Om, body._om = a, e, incl, node, peri
    body._epoch = body._epoch_M = ephem.Date(t - 2415020.0)
    body._M = 0.0
    body._size = 0
    if comet:
        return None
    body._H, body._G = h, g
    body.compute(ephem.Date(jd - 2415020.0))
    return body.mag


def qmtool_ephem(jd, site):
    args = [QMTOOL, "ephem", "--dir", DATA, "--jd", repr(jd)]
    if site:
        args += ["--site", ",".join(map(repr, site))]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout.splitlines()
    assert out[0] == "designation,ra_deg,dec_deg,r_au,delta_au,mag", out[0]
    return [line.split(",") for line in out[1:]]


def compare(case):
    """Failures, largest differences and row count of one instant and site."""
    jd, site = case
    failures.clear()
    worst = {"arcsec": 0.0, "au": 0.0, "mag": 0.0, "pyephem mag": 0.0}
    rows = 0
    for desig, ra, dec, r, delta, mag in qmtool_ephem(jd, site):
        rows += 1
        el = orbits[desig]
        want_ra, want_dec, want_r, want_delta, r_lt, delta_lt, sun = expected(el, jd, site)
        sep = math.degrees(erfa.seps(math.radians(float(ra)), math.radians(float(dec)),
                                     math.radians(want_ra), math.radians(want_dec))) * 3600
        limit = 2.0 if el[8] and want_r < 0.5 else 1.0
        what = f"{desig} jd {jd} site {site}"
        worst["arcsec"] = max(worst["arcsec"], sep)
        worst["au"] = max(worst["au"], abs(float(r) - want_r), abs(float(delta) - want_delta))
        check(sep < limit, f"{what}: position off by {sep:.3f} arcsec")
        check(abs(float(r) - want_r) < 5e-4 and abs(float(delta) - want_delta) < 5e-4,
              f"{what}: r {r} vs {want_r:.9f}, delta {delta} vs {want_delta:.9f}")
        if el[8]:
            want_mag = el[6] + 5 * math.log10(delta_lt) + el[7] * math.log10(r_lt)
        else:
            want_mag = hg_magnitude(el[6], el[7], r_lt, delta_lt, sun)
            if site is None:
                rough = pyephem_magnitude(el, jd)
                if rough is not None:
                    worst["pyephem mag"] = max(worst["pyephem mag"], abs(float(mag) - rough))
                    check(abs(float(mag) - rough) < 0.05, f"{what}: mag {mag} vs PyEphem {rough}")
        worst["mag"] = max(worst["mag"], abs(float(mag) - want_mag))
        check(abs(float(mag) - want_mag) < 0.05, f"{what}: mag {mag} vs {want_mag:.3f}")
    return list(failures), worst, rows


orbits = read_elements()
INSTANTS = [2457990.5, 2458000.25, 2458826.0, 2459800.5, 2459945.3, 2460310.7, 2461041.2]
SITES = [None, (-11.57, 48.15, 520.0), (70.73, -30.24, 2400.0)]
if __name__ == "__main__":
    with ProcessPoolExecutor(8) as pool:
        results = list(pool.map(compare, [(jd, site) for jd in INSTANTS for site in SITES]))
    all_failures = [f for r in results for f in r[0]]
    worst = {k: max(r[1][k] for r in results) for k in results[0][1]}
    rows = sum(r[2] for r in results)
    if rows != len(orbits) * len(INSTANTS) * len(SITES):
        all_failures.append(f"{rows} rows for {len(orbits)} orbits")
    for f in all_failures[:40]:
        print(f)
    print(f"{len(all_failures)} failures in {rows} places; largest differences: {worst}")
    sys.exit(1 if all_failures else 0)
