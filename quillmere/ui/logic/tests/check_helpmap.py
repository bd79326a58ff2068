"""`qmtool helpmap` against an independent computation of the help map: "[MAP]" sections,
"#define", comments, "#include", mixed case, the 32-bit name hash and the signed sort order."""
import os
import subprocess
import sys
import tempfile
from pathlib import Path

QMTOOL = Path(os.environ["SKY_BIN_DIR"]) / "qmtool"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def weight(c):
    if "1" <= c <= "9":
        return ord(c) - ord("0")
    if c == "0":
        return 10
    if c.isascii() and c.isalpha():
        return 17 + ord(c.upper()) - ord("A")
    return {"_": 13, ".": 12}.get(c, 0)


def name_hash(name):
    h = 0
    for c in name:
        h = (weight(c) + 43 * h) & 0xFFFFFFFF
    return h - (1 << 32) if h >= 1 << 31 else h


def run(*args):
    return subprocess.run([str(QMTOOL), "helpmap", *map(str, args)], capture_output=True, text=True)


with tempfile.TemporaryDirectory() as tmp:
    tmp = Path(tmp)
    (tmp / "sub").mkdir()
    (tmp / "sub" / "more.h").write_text(
        "#define IDH_Included_One 501\n\nIDH_INCLUDED_TWO=502 ; after an empty line\n"
        "[ALIAS]\nIDH_AFTER_SECTION=999\n")
    (tmp / "map.hhp").write_text(
        "[OPTIONS]\nIDH_NOT_IN_MAP=1\n"
        "[map]\n"
        "IDH_MAIN = 100 ; comment\n"
        "#Define   TMainForm_OpenBtn\t101\n"
        "  TSettingsForm.BtnOK =  1 1 1 000  # blanks in the value vanish\n"
        "TAboutBox=-804000\n"
        "# a comment line\n"
        "#include sub/more.h\n"
        "#include missing.h\n"
        "a_very_long_control_name_that_wraps_the_hash_around=7\n"
        "\n"
        "IDH_OUTSIDE_AFTER_EMPTY_LINE=5\n"
        "[MAP]\n"
        "ZZZ=3\n"
        "[WINDOWS]\nIDH_ENDED=4\n")
    expected = [(name_hash(n), v) for n, v in [
        ("IDH_MAIN", 100), ("TMainForm_OpenBtn", 101), ("TSettingsForm.BtnOK", 111000),
        ("TAboutBox", -804000), ("IDH_Included_One", 501), ("IDH_INCLUDED_TWO", 502),
        ("a_very_long_control_name_that_wraps_the_hash_around", 7), ("ZZZ", 3)]]
    expected.sort(key=lambda r: r[0])  # stable, signed

    p = run(tmp / "map.hhp")
    check(p.returncode == 0, f"exit {p.returncode}: {p.stderr}")
    got = [tuple(map(int, line.split(","))) for line in p.stdout.split()]
    check(got == expected, f"records {got} != {expected}")
    check('Include file "missing.h" not found!' in p.stderr, f"include message: {p.stderr!r}")

    for name, context in [("IDH_MAIN", 100), ("idh_main", 100), ("TSETTINGSFORM.BTNOK", 111000),
                          ("TAboutBox", -804000), ("IDH_ENDED", 0), ("IDH_NOT_IN_MAP", 0), ("", 0)]:
        p = run(tmp / "map.hhp", "--name", name)
        check(p.stdout.strip() == f"context={context}", f"{name!r}: {p.stdout.strip()}")

    # The same record from "=" and "#define".
    (tmp / "a.h").write_text("[MAP]\nIDH_MAIN = 100 ; comment\n")
    (tmp / "b.h").write_text("[MAP]\n#define IDH_MAIN 100\n")
    check(run(tmp / "a.h").stdout == run(tmp / "b.h").stdout == f"{name_hash('IDH_MAIN')},100\n",
          "= and #define differ")

    (tmp / "bad.h").write_text("[MAP]\nIDH_X=12a\n")
    check(run(tmp / "bad.h").returncode != 0, "a non-integer value: exit 0")
    check(run(tmp / "none.h").returncode != 0, "a missing file: exit 0")

sys.exit(1 if failures else 0)
