"""The manual measurement and the known-object overlay on the sample series, through qmtool
measure and qmtool known-objects, against the sample generator's own truth and PyEphem:
- clicks at the centres of (9) Metis and of bright Tycho-2 stars give places within 0.3" of
  the truth; Ctrl+Shift keeps the clicked pixel without a fit; a blank-sky click measures the
  brightest pixel within the aperture; without a reduction nothing is measured; an accepted
  measurement is reported and logged;
- Metis is overlaid on every frame within 1 pixel of its PyEphem place projected through
  astropy's reading of the world coordinates the reduction wrote, and likewise on copies that
  carry only header world coordinates written by astropy from the generator's geometry."""
import csv
import datetime
import importlib.machinery
import math
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from astropy.io import fits
from astropy.wcs import WCS

TOP = os.environ["SKY_SOURCE_DIR"]
QMTOOL = os.path.join(os.environ["SKY_BIN_DIR"], "qmtool")
SAMPLES = os.path.join(TOP, "samples/quillmere")
gen = importlib.machinery.SourceFileLoader("gen", os.path.join(TOP, "scripts/make-quillmere-samples")).load_module()
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def run(*args):
    r = subprocess.run([QMTOOL, *args], capture_output=True, text=True, encoding="latin-1")
    if r.returncode != 0:
        sys.exit(f"qmtool {' '.join(args)} failed: {r.stderr}")
    return r.stdout


def keys(text):
    return dict(line.split("=", 1) for line in text.splitlines() if "=" in line)


def arcsec(ra1, dec1, ra2, dec2):
    return math.hypot((ra1 - ra2) * math.cos(math.radians(dec1)), dec1 - dec2) * 3600


with tempfile.TemporaryDirectory() as work:
    for name in ("sample-1.fits", "sample-2.fits", "sample-3.fits"):
        shutil.copy(os.path.join(SAMPLES, name), work)
    frames = [os.path.join(work, f"sample-{k}.fits") for k in (1, 2, 3)]
    cfg = os.path.join(work, "Quillmere.cfg")
    with open(os.path.join(SAMPLES, "Quillmere.cfg"), encoding="latin-1") as f:
        text = f.read()
    for key, value in (("OutDir", work + "/"), ("MPCOrbDir", SAMPLES + "/orbits/"),
                       ("USNOA2Dir", SAMPLES + "/usnoa2/"), ("CCDDir", work + "/")):
        text = "\n".join(f"{key}={value}" if l.startswith(key + "=") else l for l in text.splitlines())
    text = text.replace("[Settings]", "[Settings]\nSaveWCS=1", 1)  # the reduction writes its coordinates
    with open(cfg, "w", encoding="latin-1") as f:
        f.write(text)
    answers = os.path.join(work, "answers.txt")
    with open(answers, "w") as f:
        f.write("verify accept K22X01A\n")
    truth = list(csv.DictReader(open(os.path.join(SAMPLES, "truth.csv"))))
    stars = [tuple(map(float, l.split(","))) for l in open(os.path.join(SAMPLES, "tycho2-stars.csv"))]

    def measure(image, x, y, mods="none", *extra):
        return keys(run("measure", "--cfg", cfg, "--image", str(image), "--at", f"{x},{y}", "--mods", mods,
                        *extra, *frames))

    # Metis on each frame, clicked at its rounded true pixel.
    for k, t in enumerate(truth):
        m = measure(k, round(float(t["x"])), round(float(t["y"])))
        d = arcsec(float(m["ra_deg"]), float(m["dec_deg"]), float(t["ra_deg"]), float(t["dec_deg"]))
        check(m["measured"] == "1" and d < 0.3, f"Metis on frame {k}: {d:.3f}\" from the truth")

    # Bright stars of frame 0 at their true pixels (the generator's projection and drift).
    ra0, dec0 = round(float(truth[1]["ra_deg"]) * 240) / 240, round(float(truth[1]["dec_deg"]) * 60) / 60
    scale = math.radians(1 / 3600)
    cra, cdec = gen.from_standard(ra0, dec0, -4.0 * scale, 3.0 * scale)
    bright = sorted((s for s in stars if 60 < gen.to_pixel(cra, cdec, s[0], s[1])[0] < 960
                     and 60 < gen.to_pixel(cra, cdec, s[0], s[1])[1] < 960 and s[2] > 9.5), key=lambda s: s[2])[:3]
    for ra, dec, mag in bright:
        x, y = gen.to_pixel(cra, cdec, ra, dec)
        m = measure(0, round(x), round(y))
        d = arcsec(float(m["ra_deg"]), float(m["dec_deg"]), ra, dec)
        check(m["measured"] == "1" and d < 0.3, f"star {mag} mag at ({x:.1f}, {y:.1f}): {d:.3f}\"")

    # Ctrl+Shift: the clicked pixel itself, no fit.
    x0, y0 = round(float(truth[0]["x"])) + 1, round(float(truth[0]["y"]))
    m = measure(0, x0, y0, "ctrl+shift")
    check(m["measured"] == "1" and float(m["x"]) == x0 and float(m["y"]) == y0 and m["fit_rms"] == "-99.99",
          f"Ctrl+Shift keeps the pixel: {m}")

    # Blank sky: the brightest pixel within the aperture radius (4), the first of equal ones.
    data = fits.getdata(frames[0]).astype(np.int64)
    bx, by = 200, 860
    best = (data[by, bx], bx, by)
    for dy in range(-4, 5):
        for dx in range(-4, 5):
            if dx * dx + dy * dy <= 16 and data[by + dy, bx + dx] > best[0]:
                best = (data[by + dy, bx + dx], bx + dx, by + dy)
    m = measure(0, bx, by)
    if m["measured"] == "1":
        check(abs(float(m["x"]) - best[1]) < 1.5 and abs(float(m["y"]) - best[2]) < 1.5,
              f"blank sky measured at ({m['x']}, {m['y']}), brightest pixel ({best[1]}, {best[2]})")
    else:
        check(m["beeps"] == "1", "blank sky refused without a beep")

    # Before any reduction there is no plate: nothing happens.
    m = measure(0, round(float(truth[0]["x"])), round(float(truth[0]["y"])), "none", "--no-reduce")
    check(m == {"measured": "0", "beeps": "0"}, f"--no-reduce measured: {m}")
    # Off the image: nothing, and no read outside the pixels.
    check(measure(0, 5000, -3) == {"measured": "0", "beeps": "0"}, "a click off the image measured")

    # Accepted: kind 4 under the typed designation, in the report and the log.
    m = measure(0, round(float(truth[0]["x"])), round(float(truth[0]["y"])), "none", "--answers", answers)
    check(m["kind"] == "4" and m["designation"] == "K22X01A", f"accepted measurement: {m}")
    report = open(os.path.join(work, "MPCReport.txt"), encoding="latin-1").read()
    log = open(os.path.join(work, "Quillmere.log"), encoding="latin-1").read()
    check("K22X01A" in report, "the accepted measurement is not in the report")
    check("Position added manually:" in log, "the log has no 'Position added manually:' line")

    # Known objects after a reduction, against PyEphem through the written world coordinates.
    body = gen.ephem_body(gen.orbit_line("(9) Metis"))
    rows = list(csv.DictReader(run("known-objects", "--cfg", cfg, "--reduce", *frames).splitlines()))
    for k, t in enumerate(truth):
        mid = datetime.datetime.fromisoformat(t["mid_utc"])
        ra, dec = gen.topocentric_astrometric(body, mid)[:2]
        wcs = WCS(fits.getheader(frames[k].replace(".fits", "_wcs.fits")))
        px, py = wcs.all_world2pix([[ra, dec]], 0)[0]
        found = [r for r in rows if r["image"] == str(k) and r["designation"] == "00009"]
        check(len(found) == 1 and abs(float(found[0]["x"]) - px) <= 1 and abs(float(found[0]["y"]) - py) <= 1,
              f"Metis overlay on frame {k}: {found} against ({px:.2f}, {py:.2f})")

    # Frames with header world coordinates only (the generator's geometry), no reduction.
    for k, t in enumerate(truth):
        cra, cdec = gen.from_standard(ra0, dec0, (6.2 * k - 4.0) * scale, (-4.8 * k + 3.0) * scale)
        w = WCS(naxis=2)
        w.wcs.ctype = ["RA---TAN", "DEC--TAN"]
        w.wcs.crval = [cra, cdec]
        w.wcs.crpix = [gen.WIDTH / 2 + 1, gen.HEIGHT / 2 + 1]
        s = math.degrees(gen.PIXEL_MM / gen.FOCAL_MM)
        w.wcs.cdelt = [-s, -s]  # west toward higher columns, north toward row 0
        with fits.open(frames[k]) as hdul:
            hdul[0].header.update(w.to_header())
            hdul.writeto(os.path.join(work, f"wcs-{k}.fits"), overwrite=True)
    rows = list(csv.DictReader(run("known-objects", "--cfg", cfg,
                                   *[os.path.join(work, f"wcs-{k}.fits") for k in range(3)]).splitlines()))
    for k, t in enumerate(truth):
        found = [r for r in rows if r["image"] == str(k) and r["designation"] == "00009"]
        check(len(found) == 1 and abs(float(found[0]["x"]) - float(t["x"])) <= 1
              and abs(float(found[0]["y"]) - float(t["y"])) <= 1,
              f"Metis overlay from header coordinates on frame {k}: {found} against ({t['x']}, {t['y']})")

if failures:
    sys.exit(f"{len(failures)} failures")
print("manual measurement and known-object overlay agree with the truth")
