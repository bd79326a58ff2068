"""Point-spread fit, least squares and straight line through qmtool, judged by scipy and numpy."""
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy.optimize import least_squares

QMTOOL = os.path.join(os.environ["SKY_BIN_DIR"], "qmtool")
rng = np.random.default_rng(20261212)
work = tempfile.mkdtemp()
failures = []
worst = {"centre_px": 0.0, "sigma_rel": 0.0, "amplitude_rel": 0.0}


def qmtool(*args, ok=True):
    r = subprocess.run([QMTOOL, *map(str, args)], capture_output=True, text=True)
    if ok and r.returncode != 0:
        raise RuntimeError(f"qmtool {args}: {r.stderr}")
    return r, dict(line.split("=", 1) for line in r.stdout.splitlines())


def write_table(name, rows, fmt="%.12f"):
    path = os.path.join(work, name)
    np.savetxt(path, np.atleast_2d(rows), fmt=fmt)
    return path


def check(ok, what):
    if not ok:
        failures.append(what)


def psf_case(i):
    size = 25
    sigma = rng.uniform(0.9, 2.5)
    amp, bkg = rng.uniform(300, 20000), rng.uniform(50, 1500)
    cx, cy = 12 + rng.uniform(-0.5, 0.5), 12 + rng.uniform(-0.5, 0.5)
    yy, xx = np.mgrid[0:size, 0:size]
    model = bkg + amp * np.exp(-((xx - cx) ** 2 + (yy - cy) ** 2) / (2 * sigma ** 2))
    image = np.clip(np.round(rng.poisson(model)), 0, 65535)
    path = write_table(f"psf{i}.txt", image, "%d")
    px, py = np.unravel_index(np.argmax(image), image.shape)[::-1]
    radius = 6
    start = (float(np.median(image)), float(image[py, px] - np.median(image)), px, py, 1.5)
    _, got = qmtool("psf-fit", path, px, py, radius, *start)

    # The same window, unit weights, (B, A, x0, y0, w) with w = 1.41421 sigma, as the fit defines.
    ys, xs = np.nonzero((xx - px) ** 2 + (yy - py) ** 2 <= radius ** 2)
    values = image[ys, xs].astype(float)

    def residuals(p):
        return p[0] + p[1] * np.exp(-((xs - p[2]) ** 2 + (ys - p[3]) ** 2) / p[4] ** 2) - values

    s0 = list(start[:4]) + [1.41421 * start[4]]
    ref = least_squares(residuals, s0, method="lm", xtol=1e-14, ftol=1e-14, gtol=1e-14).x
    if got["converged"] != "1":
        return False
    b, a, x0, y0 = (float(got[k]) for k in ("background", "amplitude", "xc", "yc"))
    sig = float(got["sigma"])
    want_sig = abs(ref[4]) / 1.41421
    # The fit stops at a relative chi-square change of 1e-6, twice: well inside these bounds.
    check(abs(x0 - ref[2]) < 1e-4 and abs(y0 - ref[3]) < 1e-4,
          f"psf {i}: centre {x0},{y0} vs {ref[2]},{ref[3]}")
    check(abs(sig - want_sig) < 1e-4 * want_sig, f"psf {i}: sigma {sig} vs {want_sig}")
    check(abs(a - ref[1]) < 1e-4 * ref[1], f"psf {i}: amplitude {a} vs {ref[1]}")
    check(abs(b - ref[0]) < 1e-4 * ref[1], f"psf {i}: background {b} vs {ref[0]}")
    worst["centre_px"] = max(worst["centre_px"], abs(x0 - ref[2]), abs(y0 - ref[3]))
    worst["sigma_rel"] = max(worst["sigma_rel"], abs(sig - want_sig) / want_sig)
    worst["amplitude_rel"] = max(worst["amplitude_rel"], abs(a - ref[1]) / ref[1])
    q = np.mean(np.abs(residuals(ref))) / abs(ref[1])
    check(abs(float(got["quality"]) - q) < 1e-3 * q + 1e-6, f"psf {i}: quality {got['quality']} vs {q}")
    return True


converged = sum(psf_case(i) for i in range(60))
check(converged >= 57, f"psf: only {converged} of 60 fits converged")

# Flat window: no star, the fit cannot settle on a profile; the start values come back.
flat = write_table("flat.txt", np.full((9, 9), 100), "%d")
_, got = qmtool("psf-fit", flat, 4, 4, 3, 100, 0, 4, 4, 1.5)
check(got["xc"] == "4.000000000" and got["sigma"] == "1.500000000", f"flat window: {got}")

for i in range(200):
    m = int(rng.integers(1, 9))
    n = int(rng.integers(m, 4 * m + 3))
    a = rng.normal(size=(n, m)) * 10 ** rng.uniform(-2, 2, size=m)
    b = rng.normal(size=n) * 5
    path = write_table(f"lsq{i}.csv", np.column_stack([a, b]))
    a, b = np.loadtxt(path, ndmin=2)[:, :m], np.loadtxt(path, ndmin=2)[:, m]
    want = np.linalg.lstsq(a, b, rcond=None)[0]
    got = np.array([float(v) for v in qmtool("lsq", path)[1]["solution"].split(",")])
    check(np.all(np.abs(got - want) <= 1e-9 * (1 + np.abs(want)) * np.linalg.cond(a)),
          f"lsq {i}: {got} vs {want}")

singular = write_table("singular.csv", [[1, 2, 3, 4], [1, 2, 3, 4], [2, 1, 0, 1]])
r, _ = qmtool("lsq", singular, ok=False)
check(r.returncode == 1 and "Error: Singular Matrix in Function LinLsqFit." in r.stderr,
      f"singular: {r.returncode} {r.stderr}")

for i in range(100):
    n = int(rng.integers(2, 30))
    x = rng.uniform(-1e3, 1e3, n)
    y = 3.7 * x + rng.normal(size=n) * 100
    path = write_table(f"line{i}.csv", np.column_stack([x, y]))
    x, y = np.loadtxt(path, ndmin=2).T
    slope, intercept = np.polyfit(x, y, 1)
    got = qmtool("regression", path)[1]
    check(abs(float(got["slope"]) - slope) < 1e-9 * (1 + abs(slope)) and
          abs(float(got["intercept"]) - intercept) < 1e-7 * (1 + abs(intercept)),
          f"regression {i}: {got} vs {slope} {intercept}")
r, _ = qmtool("regression", write_table("vertical.csv", [[0.1, 1], [0.1, 2], [0.1, 5]]), ok=False)
check(r.returncode == 1 and "all x values are equal" in r.stderr, f"vertical line: {r.stderr}")

for f in failures[:20]:
    print(f)
print(f"{len(failures)} failures; {converged} of 60 profile fits converged; worst against scipy:",
      ", ".join(f"{k} {v:.1e}" for k, v in worst.items()))
sys.exit(1 if failures else 0)
