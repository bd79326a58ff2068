"""numpy running the stacking rule of check_stack.py on frames of the benchmark's size and
shifts, in bands of rows so that the median's values fit in memory. Prints "MODE MS" lines.

    stack_numpy.py CHECK_FOLDER FRAMES SIZE SX1 SY1 SX2 SY2 ...
"""
import sys
import time

import numpy as np

sys.path.insert(0, sys.argv[1])
from check_stack import bilinear, combine, sky_subtracted  # noqa: E402

BAND = 128  # rows


def stack(frames, shifts, mode):
    if mode == "sum":
        frames = [sky_subtracted(f) for f in frames]
    height = frames[0].shape[0]
    margin = int(max(abs(sy) for _, sy in shifts)) + 2
    out = np.empty(frames[0].shape, np.int64)
    for y0 in range(0, height, BAND):
        y1 = min(height, y0 + BAND)
        # Rows outside the image read as 0 either way, so a band with its margin gives the same.
        a, b = max(0, y0 - margin), min(height, y1 + margin)
        out[y0:y1] = combine([f[a:b] for f in frames], shifts, mode, bilinear, subtract_sky=False)[y0 - a:y1 - a]
    return out


def main():
    count, size = int(sys.argv[2]), int(sys.argv[3])
    values = [float(v) for v in sys.argv[4:]]
    shifts = [(0.0, 0.0)] + list(zip(values[0::2], values[1::2]))
    rng = np.random.default_rng(1)
    frames = [np.clip(rng.normal(1000, 20, (size, size)), 1, 65535).astype(np.uint16) for _ in range(count)]
    for mode in ("sum", "mean", "median"):
        start = time.perf_counter()
        stack(frames, shifts[:count], mode)
        print(mode, (time.perf_counter() - start) * 1000, flush=True)


main()
