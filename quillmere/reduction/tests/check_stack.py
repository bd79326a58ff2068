"""Track and stack against numpy. qmtool combine with whole-pixel shifts must equal a plain
shift-and-add (with 0 as missing), and with fractional shifts the bilinear rule written here
independently, in all three modes. qmtool stack runs the whole flow on a synthetic series (stars
rendered from a TAN projection, a catalogue of the field, a dither per frame): its output must
equal the same rule applied with the shifts it reports, those shifts must lay the movers on their
first place, and movers of signal-to-noise 2 per frame, not found on one frame, must be found by a
matched filter after stacking along their true motion and not across it. The benchmark imports
the rule from here."""
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
from astropy.io import fits
from astropy.stats import sigma_clipped_stats
from astropy.wcs import WCS
from scipy.ndimage import gaussian_filter, map_coordinates

sys.path.insert(0, os.path.join(os.environ["SKY_SOURCE_DIR"], "quillmere/core/tests"))
from star_field import write_usno_list  # noqa: E402  (the core's field writer)

QMTOOL = os.path.join(os.environ.get("SKY_BIN_DIR", ""), "qmtool")
MODES = ("sum", "mean", "median")
failures = []


def qmtool(*args):
    out = subprocess.run([QMTOOL, *args], capture_output=True, text=True, encoding="latin-1")
    if out.returncode != 0:
        raise RuntimeError(f"qmtool {args[0]} failed: {out.stderr.strip()}")
    return out.stdout


def write(path, image, header=None):
    fits.PrimaryHDU(image.astype(np.uint16), header=header).writeto(path, overwrite=True)


def read(path):
    return fits.getdata(path).astype(np.int64)


def shifted(image, ox, oy):
    """out[y, x] = image[y + oy, x + ox], 0 outside."""
    h, w = image.shape
    out = np.zeros((h, w))
    ys, xs = np.arange(h) + oy, np.arange(w) + ox
    iy, ix = (ys >= 0) & (ys < h), (xs >= 0) & (xs < w)
    out[np.ix_(iy, ix)] = image[np.ix_(ys[iy], xs[ix])]
    return out


def bilinear(image, sx, sy):
    """Image read at (x, y) - shift: the four neighbours towards the shift, weighted by its
    fraction, those of value 0 (missing or outside) left out of both sums."""
    ax, ay = -sx, -sy
    fx, fy = abs(ax) % 1.0, abs(ay) % 1.0
    dx, dy = (-1 if ax < 0 else 1), (-1 if ay < 0 else 1)
    tx, ty = math.trunc(ax), math.trunc(ay)
    p = [shifted(image, tx, ty), shifted(image, tx, ty + dy),
         shifted(image, tx + dx, ty), shifted(image, tx + dx, ty + dy)]
    w = [(1 - fx) * (1 - fy), (1 - fx) * fy, fx * (1 - fy), fx * fy]
    num = w[0] * p[0] + w[1] * p[1] + w[2] * p[2] + w[3] * p[3]
    den = sum(np.where(pi > 0, wi, 0.0) for pi, wi in zip(p, w))
    return np.where(den > 0, num / np.where(den > 0, den, 1.0), 0.0)


def sky_subtracted(image):
    """Less the level below which 0.5 % of the non-missing pixels lie, down to 0."""
    values = np.sort(image[image > 0])
    target = int(np.rint(len(values) * 0.5 / 100))
    level = values[target - 1] if target >= 1 else 1
    return np.where(image > level, image - level, 0)


def combine(frames, shifts, mode, sample, subtract_sky=True):
    """The stack of `frames` by the rule; the benchmark passes frames already sky-subtracted."""
    if mode == "sum" and subtract_sky:
        frames = [sky_subtracted(f) for f in frames]
    values = [frames[0].astype(float)] + [sample(f, sx, sy) for f, (sx, sy) in zip(frames[1:], shifts[1:])]
    n = len(values)
    with np.errstate(divide="ignore", invalid="ignore"):
        if mode in ("sum", "mean"):
            total, k = np.zeros_like(values[0]), np.zeros(values[0].shape, int)
            for v in values:  # in image order, as the sums are rounded
                total = total + np.where(v > 0, v, 0.0)
                k = k + (v > 0)
            if mode == "sum":
                c = np.where(k < n, total / k * n, total)
                c = np.where(k == 0, 0.0, np.trunc(np.minimum(c, 65535.0)))
            else:
                c = np.where(k == 0, 0.0, np.rint(total / k))
        else:
            a = np.sort(np.where(np.array(values) > 0, np.array(values), np.inf), axis=0)
            k = np.isfinite(a).sum(axis=0)
            lo = np.take_along_axis(a, np.maximum((k - 1) // 2, 0)[None], 0)[0]
            hi = np.take_along_axis(a, np.minimum(k // 2, n - 1)[None], 0)[0]
            c = np.where(k == 0, 0.0, np.where(k % 2 == 1, hi, np.rint(0.5 * lo + 0.5 * hi)))
    return np.minimum(np.rint(c), 65535).astype(np.int64)


def plain_shift(image, sx, sy):
    return shifted(image, -int(sx), -int(sy))


def compare(what, got, want):
    if got.shape != want.shape:
        failures.append(f"{what}: shape {got.shape}, want {want.shape}")
        return
    bad = np.argwhere(got != want)
    if len(bad):
        y, x = bad[0]
        failures.append(f"{what}: {len(bad)} pixels differ, first at x={x} y={y}: {got[y, x]} != {want[y, x]}")


def check_combine(tmp):
    rng = np.random.default_rng(11)
    h, w = 41, 53
    frames = []
    for i in range(5):
        f = rng.integers(1, 20000, (h, w))
        f[rng.random((h, w)) < 0.05] = 0  # missing pixels
        f[rng.random((h, w)) < 0.05] = 65535
        f[5 + i: 9 + i, 10:30] = 0  # a missing patch
        frames.append(f)
    files = []
    for i, f in enumerate(frames):
        files.append(os.path.join(tmp, f"c{i}.fits"))
        write(files[-1], f)
    cases = {
        "whole": ([(0, 0), (3, -2), (-5, 0), (0, 7), (60, -1)], plain_shift),
        "fractional": ([(0, 0), (2.25, -1.5), (-3.75, 0.5), (4, -2.5), (-0.125, 4.875)], bilinear),
    }
    for name, (shifts, sample) in cases.items():
        for mode in MODES:
            out = os.path.join(tmp, f"c_{name}_{mode}.fits")
            args = [a for sx, sy in shifts[1:] for a in ("--shift", repr(sx), repr(sy))]
            qmtool("combine", "--mode", mode, "--out", out, *args, *files)
            compare(f"combine {name} {mode}", read(out), combine(frames, shifts, mode, sample))


# The synthetic series: 1000 mm at 9 micron pixels, north down and east left as the reduction
# expects, a dither per frame, faint movers of one motion on tracks clear of stars.
W = H = 384
FOCAL, PIXEL = 1000.0, 0.009
SCALE = PIXEL / FOCAL * 180 / np.pi  # deg/pixel
FRAMES, MINUTES = 5, 4
SKY, PSF = 200.0, 1.3
SPEED, PA = 1.5, 240.0  # arcsec/min, deg
MOVER_SNR = 2.0  # per frame, PSF-weighted: flux / (sky noise sqrt(4 pi PSF^2))
MOVERS = [(x, y) for x in (90, 190, 290) for y in (80, 180, 280)]  # first places [pixel]
SHIFT_TOLERANCE = 0.15  # [pixel]: star alignment and plate scale together
DETECTED = 3.0  # matched-filter signal-to-noise of a detection at a known place
CENTRE = (150.25, 20.5)  # deg
JD0 = 2459800.75


def frame_wcs(dx, dy):
    w = WCS(naxis=2)
    w.wcs.ctype = ["RA---TAN", "DEC--TAN"]
    w.wcs.crval = CENTRE
    w.wcs.crpix = [W / 2 + 1 + dx, H / 2 + 1 + dy]
    w.wcs.cd = SCALE * np.array([[-1.0, 0], [0, -1.0]])
    return w


def render(path, xs, ys, fluxes, jd, rng):
    yy, xx = np.mgrid[0:H, 0:W]
    model = np.full((H, W), SKY)
    for x, y, f in zip(xs, ys, fluxes):
        x0, y0 = int(x) - 8, int(y) - 8
        sl = (slice(max(y0, 0), min(y0 + 18, H)), slice(max(x0, 0), min(x0 + 18, W)))
        model[sl] += f / (2 * np.pi * PSF ** 2) * np.exp(-((xx[sl] - x) ** 2 + (yy[sl] - y) ** 2) / (2 * PSF ** 2))
    header = fits.Header()
    start = (jd - 30 / 86400) - 2440587.5  # days since 1970
    header["DATE-OBS"] = np.datetime_as_string(np.datetime64(int(round(start * 86400e3)), "ms"), unit="s")
    header["EXPTIME"] = 60.0
    write(path, np.clip(rng.poisson(model), 1, 65535), header)


def mover_places(first, minutes):
    """RA, Dec [deg] of movers starting at RA, Dec `first`, `minutes` later: SPEED along PA."""
    d = SPEED * minutes / 3600
    dec = first[1] + d * math.cos(math.radians(PA))
    return first[0] + d * math.sin(math.radians(PA)) / np.cos(np.radians(dec)), dec


def make_series(tmp, rng):
    """The frames, the movers' places on frame 0 and the true shift of every frame."""
    w0 = frame_wcs(0, 0)
    first = w0.pixel_to_world_values(*np.array(MOVERS, float).T)
    tracks = np.array([w0.world_to_pixel_values(*mover_places(first, i * MINUTES)) for i in range(FRAMES)])
    n = 140
    px, py = rng.uniform(-20, W + 20, n), rng.uniform(-20, H + 20, n)
    keep = [np.min(np.hypot(tracks[:, 0] - x, tracks[:, 1] - y)) > 12 for x, y in zip(px, py)]
    px, py = px[keep], py[keep]
    mags = np.round(rng.uniform(10.0, 14.5, len(px)), 1)
    ra, dec = w0.pixel_to_world_values(px, py)
    write_usno_list(os.path.join(tmp, "USNO-B.dat"), ra, dec, mags)
    mover_flux = MOVER_SNR * math.sqrt(SKY) * math.sqrt(4 * math.pi * PSF ** 2)
    files, places = [], []
    for i in range(FRAMES):
        wi = frame_wcs(*(rng.uniform(-3, 3, 2) if i else (0, 0)))  # frame 0 is the reference
        sx, sy = wi.world_to_pixel_values(ra, dec)
        mx, my = wi.world_to_pixel_values(*mover_places(first, i * MINUTES))
        places.append((mx, my))
        files.append(os.path.join(tmp, f"frame{i}.fits"))
        render(files[-1], np.append(sx, mx), np.append(sy, my),
               np.append(10 ** (-0.4 * (mags - 22.0)), np.full(len(MOVERS), mover_flux)),
               JD0 + i * MINUTES / 1440, rng)
    # Image i is read at (x, y) - shift: the shift that lays a mover on its first place.
    shifts = [(places[0][0][0] - x[0], places[0][1][0] - y[0]) for x, y in places]
    return files, places[0], shifts


def snr_at(path, xs, ys):
    """Signal-to-noise of point sources at (xs, ys) by a matched filter (the image correlated
    with the PSF), on the filtered image's noise with stars and trails clipped."""
    image = read(path).astype(float)
    filtered = gaussian_filter(image, PSF)
    _, sky, noise = sigma_clipped_stats(filtered, sigma=3.0, maxiters=10)
    return (map_coordinates(filtered, [ys, xs], order=1) - sky) / noise


def check_stack(tmp):
    rng = np.random.default_rng(5)
    files, movers, true_shifts = make_series(tmp, rng)
    cfg = os.path.join(tmp, "q.cfg")
    with open(cfg, "w") as f:
        f.write("[Settings]\nFitOrder=1\nFocalLength=1000.0\nPixelWide=0.0090\nPixelHigh=0.0090\n"
                "MaxMag=8.0\nMinMag=25.0\nCatalog=2\nUSNOMode=1\nColor=R\nTimeMode=0\n"
                f"[Paths]\nOutDir={tmp}/\n[Catalogs]\nUSNOB1Dir={tmp}/\n")
    frames = [read(f) for f in files]
    centre = ["--ra", repr(CENTRE[0] / 15), "--dec", repr(CENTRE[1])]

    def stack(mode, pa, out):
        text = qmtool("stack", "--cfg", cfg, *centre, "--motion", repr(SPEED), "--pa", repr(pa),
                      "--mode", mode, "--out", out, *files)
        return [tuple(float(v) for v in line[6:].split()) for line in text.splitlines() if line.startswith("shift=")]

    for mode in MODES:
        out = os.path.join(tmp, f"stack_{mode}.fits")
        shifts = stack(mode, PA, out)
        error = np.max(np.abs(np.array(shifts) - np.array(true_shifts)))
        if error > SHIFT_TOLERANCE:
            failures.append(f"stack {mode}: shifts {shifts} off the movers' {true_shifts} by {error:.3f} pixel")
        compare(f"stack {mode}", read(out), combine(frames, shifts, mode, bilinear))
    across = os.path.join(tmp, "stack_across.fits")
    stack("mean", PA + 90, across)
    # A stack of 5 frames raises 2 towards 2 sqrt(5); the interpolation costs a little of it.
    snr = {name: snr_at(path, *movers) for name, path in
           (("one frame", files[0]), ("along the motion", os.path.join(tmp, "stack_mean.fits")),
            ("across the motion", across))}
    mean = {name: float(np.mean(values)) for name, values in snr.items()}
    found = int(np.sum(snr["along the motion"] >= DETECTED))
    if os.environ.get("CHECK_VERBOSE"):
        print({name: np.round(values, 2) for name, values in snr.items()})
    if (mean["along the motion"] < DETECTED or found <= len(MOVERS) // 2 or mean["one frame"] >= DETECTED
            or mean["across the motion"] >= DETECTED):
        failures.append(f"movers not detected along their motion alone: mean signal-to-noise {mean}, "
                        f"{found} of {len(MOVERS)} at {DETECTED} or more along the motion")


def main():
    with tempfile.TemporaryDirectory() as tmp:
        for check in (check_combine, check_stack):
            try:
                check(tmp)
            except RuntimeError as e:
                failures.append(str(e))
    for f in failures:
        print(f)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
