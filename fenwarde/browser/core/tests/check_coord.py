"""Sky coordinates against an independent computation from whole tenths (0.1 s of time, 0.1
arcsecond), whole arcminutes included, and distances against ERFA's eraSeps."""
import math
import os
import random
import sys

import erfa

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../../kit/tests"))
from fwtool_check import expect, finish, fwtool, keys  # noqa: E402

DEGREE = "\u00b0"


def half_away(x):
    return math.copysign(math.floor(abs(x) + 0.5), x)


def expected(ra_in, dec_in):
    ra = half_away(math.fmod(ra_in, 360) * 2400) / 2400
    d = dec_in
    if abs(d) > 90:
        d = math.fmod(d + 90, 180)
        d = (d + 180 if d < 0 else d) - 90
    dec = half_away(d * 36000) / 36000
    t = round(ra * 2400)
    hour = t // 36000
    rest = t - hour * 36000
    tenths = round(abs(dec) * 36000)
    seconds = (tenths + 5) // 10
    sign = "+" if dec >= 0 else "-"
    ra_short = f"{hour:02d}h {rest // 600:02d}' {rest % 600 // 10:02d}.{rest % 10}\""
    dec_short = f"{sign}{seconds // 3600:02d}{DEGREE} {seconds % 3600 // 60:02d}' {seconds % 60:02d}\""
    return {"ra": f"{ra:.12f}", "dec": f"{dec:.12f}", "ra_hour": str(hour), "ra_min": str(rest // 600),
            "ra_sec": f"{rest % 600 / 10:.6f}", "dec_sign": "1" if dec >= 0 else "-1",
            "dec_deg": str(tenths // 36000), "dec_min": str(tenths % 36000 // 600),
            "dec_sec": f"{tenths % 600 / 10:.6f}", "ra_short": ra_short, "dec_short": dec_short,
            "description": f"RA: {ra_short} Dec: {dec_short}"}


def blocks(output, size):
    """key=value lines in blocks of `size` keys, one a coordinate or pair."""
    lines = output.splitlines()
    return [keys("\n".join(lines[i:i + size])) for i in range(0, len(lines), size)]


rng = random.Random(30)
samples = [(83.633, 22.0145), (0, -0.5), (360, 0), (370, 10), (-10, 5), (10.0002, 45.00001),
           (10.00021, 91), (0, 90), (0, -90), (359.99999, 1 + 1 / 60), (15, 1 + 59.5 / 3600)]
samples += [(rng.uniform(0, 360), m / 60) for m in range(-90 * 60, 90 * 60 + 1)]  # every whole arcminute
samples += [(t / 2400, rng.uniform(-90, 90)) for t in rng.sample(range(0, 864000), 3000)]
samples += [(rng.uniform(-400, 400), rng.uniform(-200, 200)) for _ in range(1000)]
got = blocks(fwtool("coord", *[repr(v) for s in samples for v in s]).stdout, 12)
expect(len(got) == len(samples), f"{len(got)} answers to {len(samples)} coordinates")
for (ra, dec), answer in zip(samples, got):
    want = expected(ra, dec)
    expect(answer == want, f"coord {ra} {dec}: {answer} != {want}")

pairs = [(0, 0, 0, 90), (10, 20, 10, 20), (359, 1, 1, -1)]
pairs += [(rng.uniform(0, 360), rng.uniform(-90, 90), rng.uniform(0, 360), rng.uniform(-90, 90))
          for _ in range(2000)]
pairs += [(a, d, a + rng.uniform(-1e-3, 1e-3), d + rng.uniform(-1e-3, 1e-3))
          for a, d in ((rng.uniform(0, 360), rng.uniform(-89, 89)) for _ in range(1000))]
got = blocks(fwtool("distance", *[repr(v) for p in pairs for v in p]).stdout, 3)
expect(len(got) == len(pairs), f"{len(got)} answers to {len(pairs)} pairs")
for (ra1, dec1, ra2, dec2), answer in zip(pairs, got):
    q = [float(expected(ra1, dec1)["ra"]), float(expected(ra1, dec1)["dec"]),
         float(expected(ra2, dec2)["ra"]), float(expected(ra2, dec2)["dec"])]
    seps = erfa.seps(*[math.radians(v) for v in q])
    expect(abs(float(answer["distance_rad"]) - seps) < 1e-9, f"distance {q}: {answer['distance_rad']} vs {seps}")
    chord = abs(q[0] - q[2])
    expect(abs(float(answer["ra_chord_deg"]) - min(chord, abs(chord - 360))) < 1e-9 and
           abs(float(answer["dec_chord_deg"]) - abs(q[1] - q[3])) < 1e-9, f"chords {q}: {answer}")
finish()
