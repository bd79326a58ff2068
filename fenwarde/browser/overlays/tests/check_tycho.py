"""The star-catalogue conversion against a conversion written here: real Tycho-2 stars (made by
scripts/make-tycho) convert, for limits 8, 10 and 20.5, to the same bytes and the same index
(read with plistlib); the record cases and the refused inputs as one table; a damaged index
reads no stars; and a conversion killed at any moment leaves a star file and index that agree."""
import os
import plistlib
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
from overlay_fields import REAL, SIZE, SOURCE, fwtool, table, work  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../../kit/tests"))
from fwtool_check import BIN, expect, finish, keys  # noqa: E402

MAKE_TYCHO = os.path.join(SOURCE, "scripts/make-tycho")


def convert(data, limit):
    """The records and the index of `data` (Tycho-2 bytes) kept below `limit`."""
    out = bytearray()
    index = [{"TYC Region": r, "First Star": 0, "Last Star": 0, "RA Min": 0.0, "RA Max": 0.0,
              "Dec Min": 0.0, "Dec Max": 0.0} for r in range(1, 9538)]
    n = 0
    for at in range(0, len(data), 208):
        rec = data[at:at + 208]
        vt = 20.0 if rec[123:129].strip() == b"" else float(rec[123:129])
        if not limit > vt:
            continue
        n += 1
        hip = int(rec[142:148]) if rec[142:148].strip() else 0
        out += b"%s %06d %6.3f %s %s\r" % (rec[0:12], hip, vt, rec[152:164], rec[165:177])
        e = index[int(rec[0:4]) - 1]
        ra, dec = float(rec[152:164]), float(rec[165:177])
        if e["First Star"] == 0:
            e.update({"First Star": n, "RA Min": ra, "RA Max": ra, "Dec Min": dec, "Dec Max": dec})
        e.update({"Last Star": n, "RA Min": min(e["RA Min"], ra), "RA Max": max(e["RA Max"], ra),
                  "Dec Min": min(e["Dec Min"], dec), "Dec Max": max(e["Dec Max"], dec)})
    return bytes(out), index


def folder(name):
    path = os.path.join(work, name)
    os.makedirs(path, exist_ok=True)
    return path


def files(path):
    return [open(os.path.join(path, f), "rb").read() if os.path.exists(os.path.join(path, f)) else None
            for f in ("starCatalog.txt", "starCatalog_Index.xml")]


# Real stars, three limits.
tycho = os.path.join(work, "tycho.dat")
subprocess.run([MAKE_TYCHO, tycho], check=True, capture_output=True)
data = open(tycho, "rb").read()
expect(len(data) % 208 == 0 and data[206:208] == b"\r\n", "make-tycho writes 208-byte records")
for limit in ("8", "10", "20.5"):
    out = folder("limit-" + limit)
    got = keys(fwtool("tycho-convert", tycho, "--limit", limit, "--dir", out).stdout)
    stars, index = files(out)
    want_stars, want_index = convert(data, float(limit))
    expect(stars == want_stars, f"limit {limit}: records differ")
    expect(plistlib.loads(index) == want_index, f"limit {limit}: index differs")
    expect(int(got["kept"]) == len(want_stars) // 53 > 0, f"limit {limit}: kept {got['kept']}")

# Hand-made records: (name, records, limit, expected kept or None when refused, check).
def line(region, number=1, vt="10.000", hip="", ra=" 10.00000000", dec=" 20.00000000"):
    rec = bytearray(b" " * 206)
    rec[0:12] = b"%04d %05d 1" % (region, number) if isinstance(region, int) else region
    rec[123:129] = vt.rjust(6).encode()
    rec[142:148] = hip.rjust(6).encode()
    rec[152:164] = ra.encode()
    rec[165:177] = dec.encode()
    return bytes(rec) + b"\r\n"


CASES = [
    ("no VT kept above 20", [line(5, vt="")], "20.5", 1, lambda s, i: s[20:26] == b"20.000"),
    ("no VT refused at 20", [line(5, vt="")], "20", 0, None),
    ("strict limit", [line(5, vt="10.000"), line(5, 2, vt="9.999")], "10", 1, lambda s, i: s[20:26] == b" 9.999"),
    ("HIP 12345", [line(5, hip="12345"), line(5, 2)], "12", 2,
     lambda s, i: s[13:19] == b"012345" and s[53 + 13:53 + 19] == b"000000"),
    ("empty region and first record", [line(3), line(7), line(7, 2)], "12", 3,
     lambda s, i: i[2]["First Star"] == 1 and i[3]["First Star"] == i[3]["Last Star"] == 0 and
     (i[6]["First Star"], i[6]["Last Star"]) == (2, 3)),
    ("last record without its line end", [line(5), line(6)[:206]], "12", 2, None),
    ("regions outside 1-9537 skipped", [line(b"9999 00001 1"), line(b"0000 00001 1"), line(5)], "12", 1, None),
    ("unreadable fields skipped", [line(b"00x1 00001 1"), line(5, vt="1a.000"), line(5, 2, hip="12x"),
                                   line(5, 3, ra="  nonsense  "), line(5, 4)], "12", 1, None),
    ("unsorted refused", [line(7), line(5)], "12", None, None),
    ("cut record refused", [line(5), line(6)[:150]], "12", None, None),
]
for name, records, limit, kept, check in CASES:
    src = os.path.join(work, "case.dat")
    open(src, "wb").write(b"".join(records))
    out = folder("case-" + name.replace(" ", "-"))
    before = [b"old stars\r", b"old index"]
    for f, content in zip(("starCatalog.txt", "starCatalog_Index.xml"), before):
        open(os.path.join(out, f), "wb").write(content)
    done = fwtool("tycho-convert", src, "--limit", limit, "--dir", out, check=False)
    if kept is None:
        expect(done.returncode == 1 and done.stderr.strip() and files(out) == before,
               f"{name}: {done.returncode} {done.stderr.strip()} (files kept: {files(out) == before})")
        continue
    got = keys(done.stdout)
    stars, index = files(out)
    expect(done.returncode == 0 and int(got.get("kept", -1)) == kept and len(stars) == 53 * kept,
           f"{name}: {done.returncode} kept {got.get('kept')} {done.stderr}")
    skipped = [m for m in done.stdout.splitlines() if "Skipped" in m]
    expect(bool(skipped) == ("skipped" in name), f"{name}: messages {skipped}")
    if check:
        expect(check(stars, plistlib.loads(index)), f"{name}: records {stars!r}")

# Names: "HIP n" for Hipparcos stars, the three Tycho parts otherwise.
out = folder("names")
open(os.path.join(work, "names.dat"), "wb").write(
    line(b"0529 00184 1", vt="9.000", hip="12345", ra="217.49000000", dec="-62.96000000") +
    line(b"0529 00191 1", vt="9.000", ra="217.55000000", dec="-62.86000000"))
fwtool("tycho-convert", os.path.join(work, "names.dat"), "--limit", "12", "--dir", out)
names = sorted(r["name"] for r in table("stars", REAL, "--size", SIZE, SIZE, "--dir", out))
expect(names == ["HIP 12345", "TYC 0529-00191-1"], f"names {names}")

# A damaged index reads no stars, with one message.
good = plistlib.loads(files(out)[1])
for name, damage in (("short", good[:-1]), ("first after last", [dict(e, **{"First Star": 3, "Last Star": 2})
                                                                  if e["TYC Region"] == 529 else e for e in good]),
                     ("past the file", [dict(e, **{"Last Star": 9}) if e["TYC Region"] == 529 else e for e in good])):
    open(os.path.join(out, "starCatalog_Index.xml"), "wb").write(plistlib.dumps(damage))
    done = fwtool("stars", REAL, "--size", SIZE, SIZE, "--dir", out)
    messages = [m for m in done.stderr.splitlines() if m.startswith("message=")]
    expect(done.stdout.splitlines() == ["name,ra_deg,dec_deg,magnitude,x,y"] and len(messages) == 1,
           f"{name} index: {done.stdout} {done.stderr}")

# Killed at any moment, the folder holds a pair that agrees (or no index, which reads no stars).
big = os.path.join(work, "big.dat")
subprocess.run([MAKE_TYCHO, big, "--synthetic", "400000"], check=True, capture_output=True)
out = folder("killed")
fwtool("tycho-convert", tycho, "--limit", "12", "--dir", out)
for delay in (0.05, 0.15, 0.3, 0.45, 0.6, 0.8, 1.2):
    p = subprocess.Popen([os.path.join(BIN, "fwtool"), "tycho-convert", big, "--limit", "12", "--dir", out],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(delay)
    p.send_signal(signal.SIGKILL)
    p.wait()
    stars, index = files(out)
    if index is None:
        continue
    entries = plistlib.loads(index)
    agree = len(entries) == 9537 and all(
        e["Last Star"] * 53 <= len(stars) and
        all(stars[(k - 1) * 53:(k - 1) * 53 + 4] == b"%04d" % e["TYC Region"]
            for k in (e["First Star"], e["Last Star"]))
        for e in entries if e["First Star"])
    expect(agree, f"killed after {delay} s: star file and index disagree")
finish()
