"""qmtool histogram and apply-range against numpy on the same FITS pixels.

The histogram picture's span, bin width, column sums (value 0 left out), bar heights, greys and
slider columns as numpy computes them from the rules; an image of one value still gets bins of
at least one value; a range past 65535 is refused. apply-range: the low end and range of every
image at the percentile ranks the reference's background and range end have, with numpy's
cumulative counts."""
import io
import os
import subprocess
import sys
import tempfile

import numpy as np
from astropy.io import fits

SOURCE = os.environ.get("SKY_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), *[".."] * 4)))
QMTOOL = os.path.join(os.environ.get("SKY_BIN_DIR", os.path.join(SOURCE, "build", "bin")), "qmtool")
SAMPLES = os.path.join(SOURCE, "samples", "quillmere")
failures = []


def qmtool(*args, ok=True):
    run = subprocess.run([QMTOOL, *args], capture_output=True, text=True)
    if ok and run.returncode != 0:
        sys.exit(f"qmtool {' '.join(args)} failed: {run.stderr}")
    return run


def counts(path):
    return np.bincount(fits.getdata(path).astype(np.int64).ravel(), minlength=65536)


def percent_below(c, n):
    total = c[1:].sum()
    return np.float32(c[1:n + 1].sum() * 100 / total) if n and total else np.float32(0)


def percentile(c, p):
    target = np.rint(float(c[1:].sum()) * float(np.float32(p)) / 100)
    hit = np.nonzero(np.cumsum(c[1:]) >= target)[0]
    return int(hit[0]) + 1 if len(hit) else 65535


def expected_picture(c, bk, rng, width, height):
    low = max(0.0, min(bk - 0.1 * rng, percentile(c, 0.5)))
    high = min(65535.0, max(bk + 1.2 * rng, percentile(c, 95.0)))
    bin_width = max(1, int(np.floor((high - low) / width + 0.5 + 0.5)))
    low = int(low / bin_width) * bin_width
    high = min(65535, int(high / bin_width + 1) * bin_width)
    first = low + np.arange(width) * bin_width
    padded = np.concatenate([c, np.zeros(width * bin_width + 1, dtype=c.dtype)])
    padded[0] = 0  # missing data
    sums = np.array([padded[v:v + bin_width].sum() for v in first])
    top = int(np.floor(1.1 * sums.max() + 0.5))
    heights = np.where(sums == 0, 0, np.maximum(1, np.floor(sums / max(top, 1) * (height - 10) + 0.5)))
    greys = np.clip(np.floor(255 * (first - bk) / rng + 0.5), 0, 255)
    summary = {"low": low, "high": high, "bin_width": bin_width, "top": top,
               "slider_bk": (bk - low) // bin_width, "slider_end": (bk + rng - low) // bin_width}
    return summary, np.column_stack([np.arange(width), first, sums, heights, greys]).astype(np.int64)


def check_histogram(path, bk, rng, width, height):
    c = counts(path)
    summary, columns = expected_picture(c, bk, rng, width, height)
    common = [path, "--bk", str(bk), "--rng", str(rng), "--width", str(width), "--height", str(height)]
    got = dict(l.split("=") for l in qmtool("histogram", *common).stdout.split())
    for key, value in summary.items():
        if int(got[key]) != value:
            failures.append(f"{os.path.basename(path)} {bk}+{rng}: {key}={got[key]}, numpy {value}")
    table = np.loadtxt(io.StringIO(qmtool("histogram", *common, "--columns").stdout),
                       delimiter=",", skiprows=1, dtype=np.int64, ndmin=2)
    bad = np.nonzero((table != columns).any(axis=1))[0]
    if len(bad):
        failures.append(f"{os.path.basename(path)} {bk}+{rng}: {len(bad)} columns differ, first "
                        f"{table[bad[0]].tolist()} against numpy {columns[bad[0]].tolist()}")
    return summary


def check_apply_range(files, bk, rng):
    ref = counts(files[0])
    low_rank, high_rank = percent_below(ref, bk), percent_below(ref, bk + rng)
    run = qmtool("apply-range", files[0], "--bk", str(bk), "--rng", str(rng), "--log", *files[1:])
    rows = [l.split(",") for l in run.stdout.split()[1:]]
    for path, row in zip(files[1:], rows):
        c = counts(path)
        if c[1:].sum() == 0:
            continue  # no data: left as loaded
        low = percentile(c, low_rank)
        want = [os.path.basename(path), str(low), str(max(1, percentile(c, high_rank) - low))]
        if row != want:
            failures.append(f"apply-range {bk}+{rng}: {row}, numpy {want}")
    if len(rows) != len(files) - 1:
        failures.append(f"apply-range: {len(rows)} rows for {len(files) - 1} images")


samples = [os.path.join(SAMPLES, f"sample-{i}.fits") for i in (1, 2, 3)]
with tempfile.TemporaryDirectory() as tmp:
    one_value = os.path.join(tmp, "one-value.fits")
    fits.PrimaryHDU(np.full((64, 80), 1234, dtype=np.int16)).writeto(one_value)
    for path, bk, rng, width, height in [(samples[0], 1000, 400, 256, 120),
                                         (samples[1], 900, 3000, 300, 150),
                                         (samples[2], 0, 65535, 256, 120),
                                         (samples[0], 1150, 1, 17, 11),
                                         (one_value, 1234, 1, 400, 100)]:
        summary = check_histogram(path, bk, rng, width, height)
        if not (0 <= summary["low"] <= summary["high"] <= 65535 and summary["bin_width"] >= 1):
            failures.append(f"{os.path.basename(path)}: span {summary}")
    if qmtool("histogram", samples[0], "--bk", "60000", "--rng", "5536", "--width", "256",
              "--height", "120", ok=False).returncode == 0:
        failures.append("a range reaching 65536 was accepted")
    for bk, rng in [(1000, 400), (1100, 50), (500, 20000)]:
        check_apply_range(samples + [samples[0]], bk, rng)

if failures:
    sys.exit("\n".join(failures))
print("histogram picture and applied ranges agree with numpy")
