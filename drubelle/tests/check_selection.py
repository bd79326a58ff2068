#!/usr/bin/python3
"""drtool select and plot against an independent selection and the plot arithmetic in Python.

The selection here reads declinations as whole arcseconds (no floating point), so it judges the
C++ reading of the window edges; the plot repeats the viewer's formulas operation by operation,
so the rounded twips must agree exactly."""
import math
import os
import re
import sys
import tempfile

from drtool_check import EDGE, SAMPLE, drtool


def number(text):
    """The leading decimal number of a text, 0 when there is none."""
    m = re.match(r"[ \t]*([+-]?)(\d*\.?\d*)", text)
    digits = m.group(2)
    if not re.search(r"\d", digits):
        return 0.0
    return -float(digits) if m.group(1) == "-" else float(digits)


def field(ra, ra_range, dec, dec_range):
    return round(number(ra)), min(round(number(ra_range)), 24), round(number(dec)), round(number(dec_range))


def records_of(path):
    data = open(path, "rb").read().decode("latin-1")
    stride = 34 if data[32:34] == "\r\n" else 33
    return [data[i:i + 32] for i in range(0, len(data) - 31, stride)][:9093]


def select(records, ra, ra_range, dec, dec_range, mag):
    ra0, rr, dec0, dr = field(ra, ra_range, dec, dec_range)
    cutoff = number(mag)
    wrap = ra0 + rr > 24
    kept = []
    for r in records:
        hours = int(r[0:2])
        if wrap and hours < ra0:
            hours += 24
            r = f"{hours:02d}" + r[2:]
        arcsec = int(r[9:11]) * 3600 + int(r[11:13]) * 60 + int(r[13:15])
        if r[8] == "-":
            arcsec = -arcsec
        if (float(r[15:20]) < cutoff and ra0 <= hours < ra0 + rr
                and (dec0 - dr) * 3600 <= arcsec < dec0 * 3600):
            kept.append(r)
    return kept


def place(r, years, win, width, height, future):
    """The viewer's plot arithmetic, in its order of operations."""
    ra0, rr, dec0, dr = win
    ra = number(r[0:2]) + (number(r[2:4]) + number(r[4:8]) / 60) / 60
    d, m, s = number(r[8:11]), number(r[11:13]), number(r[13:15])
    dec = d - (m + s / 60) / 60 if r[8] == "-" else d + (m + s / 60) / 60
    d_ra = years * number(r[20:26]) / 3600 / 15
    d_dec = years * number(r[26:32]) / 3600
    kx = (width - 2200) * 0.98 / rr
    x = (width + 2200) / 2 - (ra - (2 * ra0 + rr) / 2) * kx * math.cos(dec * math.pi / 180)
    ky = (height - 100) * 0.98 / dr
    y = ky * (dec0 - dec) + 100
    x = x - kx * d_ra if future else x + kx * d_ra
    y = y - ky * d_dec if future else y + ky * d_dec
    return f"{r},{round(x)},{round(y)},{75 - 10 * number(r[15:20]):.2f}"


# (ra, ra range, dec, dec range, magnitude): combo texts as a user types them
WINDOWS = [
    ("4", "1", "0", "10", "6.5"),        # the worked example's field
    ("22", "4", "10", "20", "6.5"),      # wrap over 0 h; Dec from -10 up to, not including, +10
    ("8", "20", "10", "20", "9"),        # wrap reaching past 10 h
    ("22", "4", "90", "10", "9"),        # the +90 edge is outside [80, 90)
    ("0", "24", "-80", "10", "9"),       # the -90 edge is inside [-90, -80)
    ("0", "30", "91", "181", "99"),      # a range above 24 h counts as 24: the whole sky
    ("1", "1", "0", "1", "6.5"),         # [-1, 0) holds "-003000"
    ("22.5", "3.5", " 5.5x", "2.5", "6.5 mag"),  # leading numbers, halves to even: 22, 4, 6, 2
    ("0", "24", "90", "180", "-1"),      # only the negative magnitude
]
def check(path, label, plots):
    """select on every window; plot in the `plots` (size, years, direction) variants."""
    records = records_of(path)
    failures = 0
    for win in WINDOWS:
        args = ["--catalog", path, "--ra", win[0], "--ra-range", win[1], "--dec", win[2],
                "--dec-range", win[3], "--mag", win[4]]
        expected = select(records, *win)
        got = drtool("select", *args).stdout.decode("latin-1")
        if got != "\r\n".join(expected):
            print(f"{label} {win}: select differs ({len(got)} bytes, expected {len(expected)} records)")
            failures += 1
            continue
        for (width, height), years, direction in plots:
            out = drtool("plot", *args, "--years", years, "--direction", direction,
                         "--width", width, "--height", height).stdout.decode("latin-1").splitlines()
            want = ["record,x,y,radius"] + [place(r, years, field(*win[:4]), width, height,
                                                  direction == "future") for r in expected]
            if out != want:
                bad = next(i for i, (a, b) in enumerate(zip(out + [""] * len(want), want)) if a != b)
                print(f"{label} {win} {years} {direction}: plot line {bad}: {out[bad:bad+1]} != {want[bad]}")
                failures += 1
    return failures


def main():
    failures = 0
    # The worked example, with the example record in the fixture.
    line = [l for l in drtool("plot", "--catalog", EDGE, "--ra", 4, "--ra-range", 1, "--dec", 0,
                              "--dec-range", 10, "--years", 1000).stdout.decode().splitlines()
            if l.startswith("041516.3")]
    if line != ["041516.3-073910 4.43-2.242-3.414,9835,6085,30.70"]:
        print("worked example:", line)
        failures += 1
    with tempfile.TemporaryDirectory() as scratch:
        crlf = os.path.join(scratch, "crlf.dat")
        with open(crlf, "wb") as f:
            f.write(open(EDGE, "rb").read().replace(b"\n", b"\r\n"))
        short = os.path.join(scratch, "short.dat")
        with open(short, "wb") as f:
            f.write(open(SAMPLE, "rb").read()[:33 * 4000 + 20])  # 4000 stars and a partial one
        plots = [((12000, 7200), 1000, "future"), ((9000, 6015), 100000, "past")]
        for path, label, variants in [(SAMPLE, "sample", plots), (EDGE, "edge", plots),
                                      (crlf, "crlf", plots[:1]), (short, "short", [])]:
            failures += check(path, label, variants)
    # Ranges below 1: the one error, no output.
    run = drtool("select", "--catalog", SAMPLE, "--ra", 4, "--ra-range", "0.5", "--dec", 0,
                 "--dec-range", 10, "--mag", 6, check=False)
    if run.returncode != 1 or run.stdout or b"Division by zero" not in run.stderr:
        print("range 0.5:", run)
        failures += 1
    print("failures:", failures)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
