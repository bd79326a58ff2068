"""qmtool reduce on the sample series and on series made like it by scripts/make-quillmere-samples
(real Tycho-2 stars, a real minor planet placed with PyEphem, an unknown mover) for fields,
objects, dates and camera position angles the tests do not know: a few fixed ones and one drawn
at random on every run (its seed is printed; CHECK_SEED=N repeats it).

On every series: the minor planet is reported under its designation on every frame within 0.3"
of its true place and 1" of PyEphem's place at the reported time, its magnitude within 0.5; the
unknown mover is reported under the designation of the answers; the log runs from its start line
to its end line; with the write-back on, astropy reads each written copy's world coordinates
within 0.5" of the true places, and the original frames are unchanged."""
import csv
import datetime
import hashlib
import importlib.machinery
import importlib.util
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
import warnings
import zlib

SOURCE = os.environ.get("SKY_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.dirname(os.path.abspath(__file__))))))
QMTOOL = os.path.join(os.environ.get("SKY_BIN_DIR", os.path.join(SOURCE, "build", "bin")), "qmtool")
GENERATOR = os.path.join(SOURCE, "scripts", "make-quillmere-samples")
UNKNOWN = "K22X07B"

loader = importlib.machinery.SourceFileLoader("samples", GENERATOR)
samples = importlib.util.module_from_spec(importlib.util.spec_from_loader("samples", loader))
loader.exec_module(samples)

from astropy.io import fits  # noqa: E402  (after the generator, which installs what it needs)
from astropy.wcs import WCS, FITSFixedWarning  # noqa: E402

warnings.simplefilter("ignore", FITSFixedWarning)  # MJD-OBS derived from DATE-OBS

# object, first start (UTC), frames, minutes apart, position angle [deg]
SAMPLE = ("(9) Metis", "2022-08-09T21:00:00", 3, 50, 0.0)  # samples/quillmere, as committed
FIXED = [
    SAMPLE,
    ("(7) Iris", "2022-09-25T22:00:00", 4, 30, 95.0),
    ("(6) Hebe", "2022-07-28T01:30:00", 5, 25, 212.5),
    ("(5) Astraea", "2022-08-20T23:48:00", 3, 30, 329.7),
    ("(10) Hygiea", "2022-07-13T14:22:00", 4, 45, 314.1),
]
CANDIDATES = ["(5) Astraea", "(6) Hebe", "(7) Iris", "(8) Flora", "(9) Metis", "(10) Hygiea",
              "(433) Eros", "(65) Cybele", "(76) Freia", "(434) Hungaria"]
failures = []


def arcsec(ra1, dec1, ra2, dec2):
    """Angle between two places [deg in, arcsec out]."""
    r1, d1, r2, d2 = map(math.radians, (ra1, dec1, ra2, dec2))
    c = math.sin(d1) * math.sin(d2) + math.cos(d1) * math.cos(d2) * math.cos(r1 - r2)
    return math.degrees(math.acos(min(1.0, c))) * 3600


def orbit_names():
    with open(os.path.join(samples.ORBITS, "MPCOrb.dat"), encoding="latin-1") as f:
        return {l[166:194].strip() for l in f if len(l) > 194}


def suitable(name, start, minutes):
    """The object is bright enough, not saturated, and moves at least 2 pixels a frame."""
    body = samples.ephem_body(samples.orbit_line(name))
    t0 = datetime.datetime.fromisoformat(start)
    a = samples.topocentric_astrometric(body, t0)
    b = samples.topocentric_astrometric(body, t0 + datetime.timedelta(minutes=minutes))
    pixels = arcsec(a[0], a[1], b[0], b[1]) / (samples.PIXEL_MM / samples.FOCAL_MM * 206264.8)
    return 9.8 < a[4] < 14.0 and pixels > 2.0


def drawn_series(rng):
    names = sorted(orbit_names() & set(CANDIDATES))
    for _ in range(200):
        name = rng.choice(names)
        start = (datetime.datetime(2022, 8, 9, 21) + datetime.timedelta(
            days=rng.uniform(-60, 60))).replace(microsecond=0).isoformat()
        series = (name, start, rng.randint(3, 5), rng.choice([20, 30, 45]), round(rng.uniform(0, 360), 1))
        if suitable(name, start, series[3]):
            return series
    sys.exit("no suitable object drawn")


def reported(path):
    """Report lines by designation: (utc datetime, ra_deg, dec_deg, mag)."""
    lines = {}
    with open(path, encoding="latin-1") as f:
        for l in f:
            if len(l) < 80 or l[14] != "C":
                continue
            year, month, day = int(l[15:19]), int(l[20:22]), float(l[23:32])
            when = datetime.datetime(year, month, 1) + datetime.timedelta(days=day - 1)
            ra = (int(l[32:34]) + int(l[35:37]) / 60 + float(l[38:44]) / 3600) * 15
            dec = (int(l[45:47]) + int(l[48:50]) / 60 + float(l[51:56]) / 3600) * (-1 if l[44] == "-" else 1)
            mag = float(l[65:70]) if l[65:70].strip() else None
            lines.setdefault(l[0:12].strip(), []).append((when, ra, dec, mag))
    return lines


def absolute_config(cfg, folder, out):
    """The generator's folders are taken from build/bin; here they are made absolute, the output
    goes to `out`, and the write-back is on."""
    keys = {"CCDDir": folder, "StarCat": os.path.join(folder, "usnoa2"), "MPCOrbDir": os.path.join(folder, "orbits"),
            "USNOA2Dir": os.path.join(folder, "usnoa2"), "OutDir": out}
    text = []
    for line in open(cfg, encoding="latin-1").read().splitlines():
        key = line.split("=", 1)[0]
        text.append(f"{key}={keys[key]}/" if key in keys else line)
        if line == "[Settings]":
            text.append("SaveWCS=1")
    with open(cfg, "w", encoding="latin-1", newline="\r\n") as f:
        f.write("\n".join(text) + "\n")


def generate(series, folder):
    """Writes the series into `folder`; its truth rows."""
    name, start, frames, minutes, pa = series
    if series == SAMPLE:
        shutil.copytree(os.path.join(SOURCE, "samples", "quillmere"), folder)
        return list(csv.DictReader(open(os.path.join(folder, "truth.csv"))))
    # The unknown mover fainter than the minor planet: the verification asks about it second.
    mag_object = samples.topocentric_astrometric(
        samples.ephem_body(samples.orbit_line(name)), datetime.datetime.fromisoformat(start))[4]
    subprocess.run([sys.executable, GENERATOR, "--out", folder, "--object", name, "--start", start,
                    "--frames", str(frames), "--interval", str(minutes), "--pa", str(pa),
                    "--unknown-mag", f"{min(mag_object + 1.5, 14.5):.1f}",
                    "--seed", str(zlib.crc32(repr(series).encode()))], check=True, capture_output=True)
    return list(csv.DictReader(open(os.path.join(folder, "truth.csv"))))


def blended(folder, truth):
    """A star (or the other mover) within 8 pixels of a mover on some frame: its place would be
    measured off the blend, not the object's."""
    near = 8 * samples.PIXEL_MM / samples.FOCAL_MM * 206264.8
    stars = [tuple(map(float, l.split(",")[:2])) for l in open(os.path.join(folder, "tycho2-stars.csv"))]
    for t in truth:
        movers = [(float(t["ra_deg"]), float(t["dec_deg"])), (float(t["unknown_ra_deg"]), float(t["unknown_dec_deg"]))]
        if arcsec(*movers[0], *movers[1]) < near:
            return True
        if any(arcsec(*m, *s) < near for m in movers for s in stars):
            return True
    return False


def sparse(folder, truth):
    """Fewer than 12 catalogue stars within 24' of the field's middle: too few for a match that
    leaves more than five reference stars per frame."""
    mid = truth[len(truth) // 2]
    centre = float(mid["ra_deg"]), float(mid["dec_deg"])
    stars = [tuple(map(float, l.split(",")[:2])) for l in open(os.path.join(folder, "tycho2-stars.csv"))]
    return sum(arcsec(*centre, *s) < 24 * 60 for s in stars) < 12


def check(series, folder, truth, out, label):
    name, start, frames, minutes, pa = series
    cfg = os.path.join(folder, "Quillmere.cfg")
    absolute_config(cfg, folder, out)
    answers = os.path.join(os.path.dirname(out), "answers.txt")
    with open(answers, "w") as f:
        f.write(f"verify accept\nverify accept {UNKNOWN}\n")
    images = [os.path.join(folder, t["frame"]) for t in truth]
    digests = [hashlib.sha256(open(p, "rb").read()).hexdigest() for p in images]
    run = subprocess.run([QMTOOL, "reduce", "--cfg", cfg, "--movers", "--answers", answers, *images],
                         capture_output=True, text=True, encoding="latin-1")
    fail = lambda text: failures.append(f"{label}: {text}")
    if run.returncode != 0:
        fail(f"reduce failed: {run.stderr.strip()}")
        return
    lines = reported(os.path.join(out, "MPCReport.txt"))
    packed = samples.orbit_line(name)[0:7].strip()
    body = samples.ephem_body(samples.orbit_line(name))
    got = sorted(lines.get(packed, []))
    if len(got) != frames:
        fail(f"{len(got)} report lines of {name} ({packed}), want {frames}; report has {sorted(lines)}")
    else:
        for (when, ra, dec, mag), t in zip(got, truth):
            off_truth = arcsec(ra, dec, float(t["ra_deg"]), float(t["dec_deg"]))
            eph = samples.topocentric_astrometric(body, when)
            off_ephem = arcsec(ra, dec, eph[0], eph[1])
            if off_truth > 0.3 or off_ephem > 1.0:
                fail(f"{name} at {when}: {off_truth:.2f}\" from the true place, {off_ephem:.2f}\" from PyEphem's")
            if mag is None or abs(mag - float(t["mag"])) > 0.5:
                fail(f"{name} at {when}: magnitude {mag}, true {t['mag']}")
    unknown = sorted(lines.get(UNKNOWN, []))
    if len(unknown) != frames:
        fail(f"{len(unknown)} report lines of the unknown mover as {UNKNOWN}, want {frames}")
    else:
        for (when, ra, dec, _), t in zip(unknown, truth):
            off = arcsec(ra, dec, float(t["unknown_ra_deg"]), float(t["unknown_dec_deg"]))
            if off > 1.0:  # 1.5 mag fainter than the planet: its centroid is noisier
                fail(f"unknown mover at {when}: {off:.2f}\" from its true place")
    log = [l for l in open(os.path.join(out, "Quillmere.log"), encoding="latin-1").read().splitlines() if l.strip()]
    if not log or " - Start " not in log[0] or " - End" not in log[-1]:
        fail("the log does not run from its start line to its end line")
    for path, digest, t in zip(images, digests, truth):
        if hashlib.sha256(open(path, "rb").read()).hexdigest() != digest:
            fail(f"{os.path.basename(path)} changed by the reduction")
        copy = path[:-5] + "_wcs.fits"
        if not os.path.exists(copy):
            fail(f"no world-coordinate copy of {os.path.basename(path)}")
            continue
        w = WCS(fits.getheader(copy))
        for x, y, ra, dec in ((t["x"], t["y"], t["ra_deg"], t["dec_deg"]),
                              (t["unknown_x"], t["unknown_y"], t["unknown_ra_deg"], t["unknown_dec_deg"])):
            wra, wdec = w.pixel_to_world_values(float(x), float(y))
            off = arcsec(float(wra), float(wdec), float(ra), float(dec))
            if off > 0.5:
                fail(f"{os.path.basename(copy)} puts pixel {x},{y} {off:.2f}\" from its true place")
    if os.environ.get("CHECK_VERBOSE"):
        print(label, series, run.stdout, run.stderr, sep="\n")


seed = int(os.environ.get("CHECK_SEED", random.SystemRandom().randrange(1 << 30)))
print(f"random series seed: {seed} (CHECK_SEED={seed} repeats it)")
draw = random.Random(seed)
for series in FIXED + [None]:
    with tempfile.TemporaryDirectory() as tmp:
        folder, out = os.path.join(tmp, "series"), os.path.join(tmp, "out")
        fixed = series is not None
        for _ in range(20):
            if not fixed:
                series = drawn_series(draw)
            truth = generate(series, folder)
            if fixed or not (blended(folder, truth) or sparse(folder, truth)):
                break
        label = f"{series[0]} from {series[1]}, PA {series[4]}"
        if blended(folder, truth) or sparse(folder, truth):
            failures.append(f"{label}: a mover blended with a star or too few stars; choose another series")
            continue
        os.makedirs(out)
        check(series, folder, truth, out, label)
for f in failures:
    print(f)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
