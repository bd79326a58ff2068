"""The built-in catalogue: every resource line searched by its designation gives its own fields
(read here from the line's columns), constellations named as astropy's IAU list names them (but
for the browser's own spellings), and the position search answers as a plain walk of the
resource does."""
import math
import os
import plistlib
import re
import sys

import numpy as np
import astropy.coordinates

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../../kit/tests"))
from fwtool_check import expect, failures, finish, fwtool  # noqa: E402

RESOURCE = os.path.join(os.path.dirname(__file__), "../../resources/arrayTable.xml")
lines = plistlib.load(open(RESOURCE, "rb"))

# astropy's IAU names (two misspelt there) under the browser's keys and spellings.
names_file = os.path.join(os.path.dirname(astropy.coordinates.__file__), "data/constellation_names.dat")
iau = dict(line.split(" ", 1) for line in open(names_file, encoding="utf-8").read().splitlines()
           if line and not line.startswith("#"))
iau.update({"Oph": "Ophiuchus", "PsA": "Piscis Austrinus", "Boo": "Bootes", "Cha": "Chameleon", "Hor": "Horlogium", "Cra": iau.pop("Crt"), "Sag": iau.pop("Sge")})
TYPES = {"G": "Galaxy", "*Cl": "Star cluster", "Neb": "Nebula", "PN": "Planetary nebula",
         "SNR": "Supernova remnant", "*Ass": "Stellar association", "GClstr": "Cluster of galaxies",
         "**": "Double star", "*": "Star", "?": "Uncertain type or may not exist"}


def half_away(x):
    return math.copysign(math.floor(abs(x) + 0.5), x)


def own_fields(text):
    b = text.encode().ljust(137)
    designation, numbers = b[:55].decode().split(":", 1)
    ra, dec, major, minor, mag = map(float, numbers.split())
    names = b[87:137].decode().strip()
    for old, new in (("Messier 0", "Messier "), ("NGC 0", "NGC "), ("IC 0", "IC ")):
        while old in names:
            names = names.replace(old, new)
    names = names.replace("missing in NED", "Not in NED")
    other, common = (names[:names.index('"')].strip(), names[names.index('"'):]) if '"' in names else (names, ".....")
    classification = b[66:86].decode().strip()
    kind = TYPES[b[59:65].decode().strip()]
    return {"name": designation, "ra": f"{half_away(math.fmod(ra, 360) * 2400) / 2400:.12f}",
            "dec": f"{half_away(dec * 36000) / 36000:.12f}", "other_name": other, "common_name": common,
            "type": f"{kind} [{classification}]" if classification else kind,
            "constellation": iau[b[55:58].decode()].strip(), "classification": f"[{classification}]" if classification else "",
            "magnitude": mag, "major_dia": major, "minor_dia": minor}


expect(len(lines) > 13000, f"{len(lines)} lines")
designations = [line.split(":", 1)[0] for line in lines]
expect([d for d in designations if d.startswith("M")] == designations[:len([d for d in designations if d.startswith("M")])],
       "Messier lines first")
expect(len(set(designations)) == len(designations), "designations are unique")
expect(all(re.fullmatch(r"(M\d{3}|NGC\d{4}\S*|IC\d{4}\S*)", d) for d in designations), "designation forms")

out = fwtool("catalogue", "search", *designations).stdout.splitlines()
expect(len(out) == 11 * len(lines), f"{len(out)} answer lines for {len(lines)} searches")
for i, text in enumerate(lines):
    got = dict(line.split("=", 1) for line in out[11 * i:11 * i + 11])
    got.update({k: float(got[k]) for k in ("magnitude", "major_dia", "minor_dia")})
    want = own_fields(text)
    expect(got == want, f"search {designations[i]}: {got} != {want}")
    if len(failures) > 20:  # enough to see what is wrong
        break

# The position search as a plain walk: degrees converted with the browser's constant, the first
# line closer than 0.01 arcminute ends the walk, else the strictly nearest wins.
K = 0.0174532925199
ra = np.array([float(own_fields(t)["ra"]) for t in lines]) * K
dec = np.array([float(own_fields(t)["dec"]) for t in lines]) * K
vx, vy, vz = np.sin(ra) * np.cos(dec), np.cos(ra) * np.cos(dec), np.sin(dec)
near, exact = math.pi * 0.1 / 10800, math.pi * 0.01 / 10800
rng = np.random.default_rng(30)
queries = [(float(own_fields(t)["ra"]), float(own_fields(t)["dec"])) for t in lines]
queries += [(q[0] + dx, q[1] + dd) for q, dx, dd in zip(queries[::7], rng.uniform(-0.2, 0.2, len(lines)),
                                                         rng.uniform(-0.2, 0.2, len(lines)))]
queries = [(half_away(math.fmod(a, 360) * 2400) / 2400, half_away(max(-90, min(90, d)) * 36000) / 36000)
           for a, d in queries]
answers = fwtool("catalogue", "near", *[repr(v) for q in queries for v in q]).stdout.splitlines()
expect(len(answers) == len(queries), "an answer a query")
mismatches = 0
for start in range(0, len(queries), 500):
    chunk = np.array(queries[start:start + 500]) * K
    qx = np.sin(chunk[:, 0]) * np.cos(chunk[:, 1])
    qy = np.cos(chunk[:, 0]) * np.cos(chunk[:, 1])
    qz = np.sin(chunk[:, 1])
    d = np.arccos(np.clip(vz[None, :] * qz[:, None] + (qx[:, None] * vx[None, :] + qy[:, None] * vy[None, :]), -1, 1))
    for row, answer in zip(d, answers[start:start + 500]):
        below = np.flatnonzero(row < exact)
        best = int(below[0]) if below.size else int(np.argmin(row))
        want = designations[best] + ("" if row[best] < near else "#")
        if answer != f"name={want}":
            mismatches += 1
            expect(mismatches > 5, f"near: {answer} != {want}")
expect(mismatches == 0, f"{mismatches} position answers differ from the walk")
finish()
