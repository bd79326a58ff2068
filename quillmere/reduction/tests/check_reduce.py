"""The whole reduction through qmtool reduce on a synthetic series: stars rendered from a TAN
projection with a catalogue of the field as a USNO-B1.0 text list, and Ceres (real elements of
the test orbit file) placed on every frame where PyEphem puts it. The report must carry Ceres
under its designation on every frame, within 1 arcsecond of PyEphem's place. Eight reductions
started together into the same output folder then leave all their report lines."""
import os
import subprocess
import sys
import tempfile

import ephem
import numpy as np
from astropy.io import fits
from astropy.wcs import WCS

sys.path.insert(0, os.path.join(os.environ["SKY_SOURCE_DIR"], "quillmere/core/tests"))
from star_field import write_usno_list  # noqa: E402  (the core's field writer)

QMTOOL = os.path.join(os.environ["SKY_BIN_DIR"], "qmtool")
ORBITS = os.path.join(os.environ["SKY_SOURCE_DIR"], "quillmere/core/tests/data/orbits/MPCOrb.dat")
W = H = 512
FOCAL, PIXEL = 1000.0, 0.009
SCALE = PIXEL / FOCAL * 180 / np.pi  # deg/pixel
FRAMES, MINUTES = 4, 20
JD0 = 2459800.75  # UT, near the elements' epoch
failures = []


def ceres():
    line = next(l for l in open(ORBITS) if l.startswith("00001 "))
    b = ephem.EllipticalBody()
    b._H, b._G = float(line[8:13]), float(line[14:19])
    b._M, b._om, b._Om = float(line[26:35]), float(line[37:46]), float(line[48:57])
    b._inc, b._e, b._a = float(line[59:68]), float(line[70:79]), float(line[92:103])
    b._epoch_M = b._epoch = ephem.Date("2022/08/09")  # packed "K2289"
    b._epoch = ephem.Date("2000/01/01 12:00")
    return b


def place(body, jd_ut):
    site = ephem.Observer()
    site.lat, site.lon, site.elevation, site.pressure = "0", "0", 0, 0
    site.date = ephem.Date(jd_ut - 2415020.0)
    site.epoch = ephem.J2000
    body.compute(site)
    return np.degrees(float(body.a_ra)), np.degrees(float(body.a_dec)), float(body.mag)


def render(path, xs, ys, mags, jd, rng):
    yy, xx = np.mgrid[0:H, 0:W]
    model = np.full((H, W), 200.0)
    for x, y, m in zip(xs, ys, mags):
        f = 10 ** (-0.4 * (m - 22.0))
        x0, y0 = int(x) - 8, int(y) - 8
        sl = (slice(max(y0, 0), min(y0 + 18, H)), slice(max(x0, 0), min(x0 + 18, W)))
        model[sl] += f / (2 * np.pi * 1.3 ** 2) * np.exp(
            -((xx[sl] - x) ** 2 + (yy[sl] - y) ** 2) / (2 * 1.3 ** 2))
    hdu = fits.PrimaryHDU(np.clip(rng.poisson(model), 1, 65535).astype(np.uint16))
    start = ephem.Date(jd - 30 / 86400 - 2415020.0).datetime()
    hdu.header["DATE-OBS"] = start.strftime("%Y-%m-%dT%H:%M:%S")
    hdu.header["EXPTIME"] = 60.0
    hdu.writeto(path)


def run(tmp):
    rng = np.random.default_rng(7)
    body = ceres()
    jds = [JD0 + i * MINUTES / 1440 for i in range(FRAMES)]
    truth = [place(body, jd) for jd in jds]
    w = WCS(naxis=2)
    w.wcs.ctype = ["RA---TAN", "DEC--TAN"]
    w.wcs.crval = [truth[0][0] + 0.02, truth[0][1] - 0.01]
    w.wcs.crpix = [W / 2 + 1, H / 2 + 1]
    w.wcs.cd = SCALE * np.array([[-1.0, 0], [0, -1.0]])
    n = 150
    px, py = rng.uniform(-20, W + 20, n), rng.uniform(-20, H + 20, n)
    mags = np.round(rng.uniform(9.5, 14.5, n), 1)
    ra, dec = w.pixel_to_world_values(px, py)
    write_usno_list(os.path.join(tmp, "USNO-B.dat"), ra, dec, mags)
    os.makedirs(os.path.join(tmp, "orbits"))
    with open(ORBITS) as src, open(os.path.join(tmp, "orbits", "MPCOrb.dat"), "w") as dst:
        dst.write(src.read())
    images = []
    for i, jd in enumerate(jds):
        mx, my = w.world_to_pixel_values(truth[i][0], truth[i][1])
        path = os.path.join(tmp, f"frame{i}.fits")
        render(path, np.append(px, mx), np.append(py, my), np.append(mags, truth[i][2]), jd, rng)
        images.append(path)
    cfg = os.path.join(tmp, "q.cfg")
    with open(cfg, "w") as f:
        f.write("[Settings]\nFitOrder=1\nFocalLength=1000.0\nPixelWide=0.0090\nPixelHigh=0.0090\n"
                "MaxMag=8.0\nMinMag=25.0\nCatalog=2\nUSNOMode=1\nColor=V\nTimeMode=0\n"
                f"[ObservingSite]\nMPCCode=500\nLongitude=0.0\nLatitude=0.0\nHeight=0.0\n"
                f"[Ephemeris]\nDeltaT=69.2\n"
                f"[Paths]\nOutDir={tmp}/\nMPCOrbDir={tmp}/orbits/\n[Catalogs]\nUSNOB1Dir={tmp}/\n")
    answers = os.path.join(tmp, "answers.txt")
    with open(answers, "w") as f:
        f.write("verify accept\n")
    c = w.pixel_to_world_values(W / 2, H / 2)
    h = (c[0] % 360) / 15
    pos = f"position {int(h)} {int(h * 60 % 60)} {h * 3600 % 60:.2f} {int(c[1])} {int(c[1] * 60 % 60)} {c[1] * 3600 % 60:.1f}\n"
    with open(answers, "a") as f:
        f.write(pos)
    out = subprocess.run([QMTOOL, "reduce", "--cfg", cfg, "--movers", "--answers", answers, *images],
                         capture_output=True, text=True, encoding="latin-1")
    if out.returncode != 0:
        failures.append(f"reduce failed: {out.stderr.strip()}")
        return
    lines = [l for l in open(os.path.join(tmp, "MPCReport.txt"), encoding="latin-1")
             if l[5:12].strip() == "" and l.startswith("00001")]
    if len(lines) != FRAMES:
        failures.append(f"{len(lines)} report lines of (1) Ceres, want {FRAMES}\n{out.stderr}")
        return
    for line, (ra_t, dec_t, _) in zip(sorted(lines), truth):
        ra_h = int(line[32:34]) + int(line[35:37]) / 60 + float(line[38:44]) / 3600
        sign = -1 if line[44] == "-" else 1
        dec_d = sign * (int(line[45:47]) + int(line[48:50]) / 60 + float(line[51:56]) / 3600)
        err = np.hypot((ra_h * 15 - ra_t) * np.cos(np.radians(dec_t)), dec_d - dec_t) * 3600
        if err > 1.0:
            failures.append(f"report line off PyEphem by {err:.2f}\": {line.rstrip()}")
    log = open(os.path.join(tmp, "Quillmere.log"), encoding="latin-1").read()
    if " - Start " not in log or " - End" not in log:
        failures.append("log without its start or end line")
    if os.environ.get("CHECK_VERBOSE"):
        print(out.stdout, out.stderr, "".join(lines))

    runs = [subprocess.Popen([QMTOOL, "reduce", "--cfg", cfg, "--movers", "--answers", answers,
                              *images], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            for _ in range(8)]
    errors = [r.communicate()[1] for r in runs]
    if any(r.returncode != 0 for r in runs):
        failures.append(f"a concurrent reduce failed: {errors}")
    together = [l for l in open(os.path.join(tmp, "MPCReport.txt"), encoding="latin-1")
                if l[5:12].strip() == "" and l.startswith("00001")]
    if len(together) != 9 * FRAMES:
        failures.append(f"{len(together)} report lines of (1) Ceres after 8 more runs at once, "
                        f"want {9 * FRAMES}")


with tempfile.TemporaryDirectory() as tmp:
    run(tmp)
for f in failures:
    print(f)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
