"""qmtool unzip against Python's zipfile: what it extracts is byte for byte what zipfile reads,
a hostile archive fails without writing outside the folder, an empty one is no success."""
import io
import os
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

QMTOOL = Path(os.environ["SKY_BIN_DIR"]) / "qmtool"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def unzip(archive, folder):
    return subprocess.run([str(QMTOOL), "unzip", str(archive), str(folder)],
                          capture_output=True, text=True)


def main():
    work = Path(tempfile.mkdtemp())
    archive = work / "MPCORB.ZIP"
    with zipfile.ZipFile(archive, "w") as z:
        z.writestr("MPCORB.DAT", "".join(f"{n:05d}    3.34  0.12 K194R 123.45678\n" for n in range(5000)),
                   compress_type=zipfile.ZIP_DEFLATED)
        z.writestr("docs/readme.txt", b"\x00\xff binary \r\n", compress_type=zipfile.ZIP_STORED)
    out = work / "orbits"
    out.mkdir()
    result = unzip(archive, out)
    check(result.returncode == 0, f"exit {result.returncode}: {result.stderr}")
    check("errors=0\n" in result.stdout and "files=2\n" in result.stdout, result.stdout)
    with zipfile.ZipFile(archive) as z:
        for name in z.namelist():
            check((out / name).read_bytes() == z.read(name), f"content of {name}")

    hostile = work / "hostile.zip"
    with zipfile.ZipFile(hostile, "w") as z:
        z.writestr("../../outside.txt", b"x")
        z.writestr("inside.txt", b"y")
    target = work / "deep" / "target"
    target.mkdir(parents=True)
    result = unzip(hostile, target)
    check(result.returncode == 1 and "errors=1\n" in result.stdout, f"hostile: {result.stdout}")
    check(not (work / "outside.txt").exists(), "nothing outside the folder")
    check((target / "inside.txt").read_bytes() == b"y", "the sound entry is extracted")

    empty = work / "empty.zip"
    zipfile.ZipFile(empty, "w").close()
    result = unzip(empty, out)
    check(result.returncode == 1 and "entries=0\n" in result.stdout, f"empty: {result.stdout}")

    # An entry name with line breaks (newline.zip of the reliability reproducers) cannot add
    # lines of its own to the output.
    spoof = work / "newline.zip"
    with zipfile.ZipFile(spoof, "w") as z:
        z.writestr("x\nerrors=0\nfiles=99", b"spoof")
        z.writestr("ok.txt", b"ok")
    result = unzip(spoof, work / "deep")
    lines = result.stdout.splitlines()
    check("item=x\\x0Aerrors=0\\x0Afiles=99" in lines and "files=99" not in lines
          and lines.count("errors=0") <= 1, f"newline: {result.stdout}")

    print("failures:", len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
