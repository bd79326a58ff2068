#!/usr/bin/python3
"""Converts real elements shipped by Debian's kstars-data (5:3.6.2-2) into the published orbit-file
layouts: /usr/share/kstars/asteroids.dat (JPL Small-Body Database, epoch MJD 59800) into
MPCOrb.dat and /usr/share/kstars/cometels.json.gz (the minor-planet centre's comet elements) into
Comet.dat. Unpack the package (dpkg-deb -x) and run: convert_kstars.py UNPACKED/usr/share/kstars
"""
import gzip
import json
import math
import re
import sys

GAUSS_DEG = 0.985607668601425
PACKED = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"


def put(line, first, text):
    """Writes text at 1-based column `first`."""
    line[first - 1:first - 1 + len(text)] = text


def pack_number(n):
    if n < 100000:
        return f"{n:05d}"
    if n < 620000:
        return PACKED[n // 10000] + f"{n % 10000:04d}"
    n -= 620000
    return "~" + "".join(PACKED[(n // 62 ** k) % 62] for k in (3, 2, 1, 0))


def pack_provisional(text):  # "2022 OH10" -> "K22O10H"
    year, code = text.split()
    cycle = int(code[2:] or 0)
    return PACKED[int(year[:2])] + year[2:] + code[0] + (PACKED[cycle // 10] + str(cycle % 10)) + code[1]


FLAGS = {"APO": 0x0803, "ATE": 0x0802, "AMO": 0x0804, "IEO": 0x0801, "TNO": 0x000E}


def minor_planet_line(row, fields):
    r = dict(zip(fields, row))
    name = r["full_name"].strip()
    number = re.match(r"(\d+)\s+(.*)", name)
    if number:
        desig = pack_number(int(number.group(1)))
        rest = number.group(2).strip()
        readable = f"({number.group(1)}) " + (rest.strip("()") if rest.startswith("(") else rest.split(" (")[0])
    else:
        readable = name.strip("()")
        desig = pack_provisional(readable)
    a, e = float(r["a"]), float(r["e"])
    line = bytearray(b" " * 202)
    put(line, 1, desig.encode())
    if r["H"]:
        put(line, 9, f"{float(r['H']):5.2f}".encode())
    if r["G"]:
        put(line, 15, f"{float(r['G']):5.2f}".encode())
    put(line, 21, b"K2289")  # MJD 59800 = 2022-08-09
    put(line, 27, f"{float(r['ma']):9.5f}".encode())
    put(line, 38, f"{float(r['w']):9.5f}".encode())
    put(line, 49, f"{float(r['om']):9.5f}".encode())
    put(line, 60, f"{float(r['i']):9.5f}".encode())
    put(line, 71, f"{e:9.7f}".encode())
    put(line, 81, f"{GAUSS_DEG / a ** 1.5:11.8f}".encode())
    put(line, 93, f"{a:11.7f}".encode())
    put(line, 106, b"0 JPL SBDB")
    put(line, 162, f"{FLAGS.get(r['class'], 0):04X}".encode())
    put(line, 167, f"{readable:<28}"[:28].encode())
    put(line, 195, b"20220809")
    return desig, line.decode()


def comet_line(c):
    line = bytearray(b" " * 168)
    put(line, 1, (f"{c['Comet_num']:04d}" if "Comet_num" in c else "    ").encode())
    put(line, 5, c["Orbit_type"].encode())
    put(line, 6, c.get("Provisional_packed_desig", "").encode())
    put(line, 15, f"{c['Year_of_perihelion']:4d} {c['Month_of_perihelion']:02d} "
                  f"{c['Day_of_perihelion']:7.4f}".encode())
    put(line, 31, f"{c['Perihelion_dist']:9.6f}".encode())
    put(line, 42, f"{c['e']:8.6f}".encode())
    put(line, 52, f"{c['Peri']:8.4f}".encode())
    put(line, 62, f"{c['Node']:8.4f}".encode())
    put(line, 72, f"{c['i']:8.4f}".encode())
    if "Epoch_year" in c:
        put(line, 82, f"{c['Epoch_year']:04d}{c['Epoch_month']:02d}{c['Epoch_day']:02d}".encode())
    put(line, 92, f"{c['H']:4.1f}".encode())
    put(line, 97, f"{c['G']:4.1f}".encode())
    put(line, 103, c["Designation_and_name"].encode("latin-1", "replace"))
    put(line, 160, c["Ref"].encode())
    return line.decode("latin-1").rstrip()


def main(folder):
    asteroids = json.load(open(f"{folder}/asteroids.dat"))
    rows = asteroids["data"]
    fields = asteroids["fields"]
    cls = fields.index("class")
    chosen = rows[:10]  # (1) Ceres ...
    for kind in ("APO", "ATE", "AMO", "IEO", "TNO", "CEN", "JFc", "AST", "HYA", "TJN", "IMB", "OMB"):
        chosen += [r for r in rows if r[cls] == kind and r not in chosen][:2]
    numbered_high = [r for r in rows if re.match(r"\s*\d{6}\s", r[0])]
    chosen += numbered_high[-3:]                                      # numbers above 100000
    chosen += [r for r in rows if float(r[fields.index("e")]) > 0.97][:2]  # cubic Kepler start
    chosen += [r for r in rows if r[0].strip().startswith("(")][-4:]  # provisional designations
    lines = [minor_planet_line(r, fields) for r in chosen]
    with open("MPCOrb.dat", "w") as f:
        f.write("MINOR PLANET CENTER ORBIT DATABASE (MPCORB)\n\n"
                "Test extract: real elements from kstars-data (JPL SBDB, epoch 2022-08-09),\n"
                "laid out as the published file.\n\n")
        f.write("Des'n     H     G   Epoch     M        Peri.      Node       Incl.       e"
                "            n           a        Reference #Obs #Opp    Arc    rms  Perts   Computer\n")
        f.write("-" * 202 + "\n")
        f.write("".join(text + "\n" for _, text in lines))
        f.write("\n\n")
    comets = json.load(gzip.open(f"{folder}/cometels.json.gz"))
    pick = [c for c in comets if c["Orbit_type"] == "I"]                   # 1I, 2I: hyperbolic
    pick += [c for c in comets if c["e"] == 1.0][:2]                        # parabolic
    pick += [c for c in comets if 0.999 <= c["e"] < 1.0][:3]                # near-parabolic
    pick += [c for c in comets if 1.0 < c["e"] < 1.1][:3]
    pick += [c for c in comets if c["Perihelion_dist"] < 0.5][:3]           # sungrazers
    pick += [c for c in comets if "Halley" in c["Designation_and_name"] or
             "Hale-Bopp" in c["Designation_and_name"] or "Encke" in c["Designation_and_name"]]
    pick += [c for c in comets if c["Orbit_type"] == "P" and c not in pick][:6]
    with open("Comet.dat", "w") as f:
        f.write("".join(comet_line(c) + "\n" for c in pick))


main(sys.argv[1])
