"""qmtool's orbit commands as a user's data drives them: loading the real-element fixtures,
ephemerides on any thread count, and the update merge with its failures."""
import os
import shutil
import subprocess
import sys
import tempfile

QMTOOL = os.path.join(os.environ["SKY_BIN_DIR"], "qmtool")
DATA = os.path.join(os.environ["SKY_SOURCE_DIR"], "quillmere/core/tests/data/orbits")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


def run(*args):
    return subprocess.run([QMTOOL, *args], capture_output=True, text=True)


def values(out):
    return dict(line.split("=", 1) for line in out.splitlines())


with tempfile.TemporaryDirectory() as tmp:
    folder = os.path.join(tmp, "orbits")
    shutil.copytree(DATA, folder, ignore=shutil.ignore_patterns("*.py", "*.md"))
    os.rename(os.path.join(folder, "MPCOrb.dat"), os.path.join(folder, "mpcorb.dat"))  # any case
    got = run("orbits", "--dir", folder)
    check(got.returncode == 0 and values(got.stdout) == {"count": "53", "first": "00001", "last": "PK10H030"},
          f"orbits: {got.stdout} {got.stderr}")

    one = run("ephem", "--dir", folder, "--jd", "2460000.5", "--threads", "1")
    many = run("ephem", "--dir", folder, "--jd", "2460000.5", "--threads", "5")
    check(one.returncode == 0 and one.stdout == many.stdout and one.stdout.count("\n") == 54,
          "ephem differs between 1 and 5 threads")
    ceres = run("ephem", "--dir", folder, "--jd", "2460000.5", "--object", "00001", "--site", "-11.57,48.15,520")
    rows = ceres.stdout.splitlines()
    check(len(rows) == 2 and rows[1].startswith("00001,"), f"ephem --object: {ceres.stdout}")
    missing = run("ephem", "--dir", folder, "--jd", "2460000.5", "--object", "99999")
    check(missing.returncode == 1 and missing.stdout == "" and "99999" in missing.stderr,
          f"ephem of a missing object: {missing.returncode} {missing.stderr}")
    band = run("ephem", "--dir", folder, "--jd", "2460000.5", "--band", "I")
    check(band.returncode == 1 and "EphemPos: Invalid Color Band" in band.stderr, f"band I: {band.stderr}")

    path = os.path.join(folder, "mpcorb.dat")
    before = open(path, "rb").read()
    gone = run("orbits-update", "--dir", folder, "--update", os.path.join(tmp, "missing.dat"))
    check(gone.returncode == 1 and open(path, "rb").read() == before,
          f"missing update file: {gone.returncode} {gone.stderr}")
    elements = [line for line in before.decode().splitlines() if line[:5].isdigit()]
    update = os.path.join(tmp, "daily.dat")
    with open(update, "w") as f:
        f.write("Header of the daily update\n" + "-" * 202 + "\n")
        f.write(elements[0][:8] + " 3.50" + elements[0][13:] + "\n")
        f.write("K26X01A" + elements[1][7:] + "\n\n")
    merged = run("orbits-update", "--dir", folder, "--update", update)
    check(merged.returncode == 0 and values(merged.stdout) == {"updated": "1", "added": "1"},
          f"orbits-update: {merged.stdout} {merged.stderr}")
    after = open(path).read()
    check(after.startswith(before.decode().split(elements[0])[0]) and " 3.50" in after.splitlines()[7],
          "update did not keep the header or replace the line")
    check(values(run("orbits", "--dir", folder).stdout)["count"] == "54", "merged element not loaded")
    check(sorted(os.listdir(folder)) == ["Comet.dat", "mpcorb.dat"], f"left behind: {os.listdir(folder)}")

    sun = run("sun", "--jd", "2451545.0")
    check(sun.returncode == 0 and set(values(sun.stdout)) == {"x", "y", "z"}, f"sun: {sun.stdout}")

for f in failures:
    print(f)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
