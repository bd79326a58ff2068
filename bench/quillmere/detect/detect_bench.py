"""quillmere_detect_bench [--size N] [--stars N] [--runs N]: wall time of `qmtool detect` on a
synthetic field on one thread and on all cores, against source-extractor (one thread and all)
on the same FITS file; and how many of source-extractor's stars above SNR 20 detection finds.
Prints key=value lines. Not a pass/fail test: the goal is to be faster than source-extractor
on all cores with the same bright-star set."""
import argparse
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "quillmere", "core", "tests"))
import star_field  # noqa: E402

SHARE = "/usr/share/source-extractor"


def best_wall_time(command, runs, cwd):
    """Least wall time of `runs` runs [s], and the last run's stdout."""
    best, out = float("inf"), ""
    for _ in range(runs):
        start = time.perf_counter()
        r = subprocess.run(command, capture_output=True, text=True, check=True, cwd=cwd)
        best = min(best, time.perf_counter() - start)
        out = r.stdout
    return best, out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("qmtool")
    parser.add_argument("--size", type=int, default=4096)
    parser.add_argument("--stars", type=int, default=5000)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    args.qmtool = os.path.abspath(args.qmtool)
    work = tempfile.mkdtemp(prefix="detect_bench")
    field = os.path.join(work, "field.fits")
    star_field.make_field(field, args.size, args.size, args.stars, seed=4096)
    cores = os.cpu_count()
    print(f"field={args.size}x{args.size} stars={args.stars} cores={cores}")

    load_s, _ = best_wall_time([args.qmtool, "load", field], args.runs, work)
    one_s, _ = best_wall_time([args.qmtool, "detect", field, "--threads", "1"], args.runs, work)
    all_s, ours = best_wall_time([args.qmtool, "detect", field, "--threads", "0"], args.runs, work)
    found = star_field.read_csv(ours)

    param = os.path.join(work, "se.param")
    with open(param, "w") as f:
        f.write("X_IMAGE\nY_IMAGE\nFLUX_AUTO\nFLUXERR_AUTO\n")
    se = ["source-extractor", field, "-c", f"{SHARE}/default.sex", "-PARAMETERS_NAME", param,
          "-FILTER_NAME", f"{SHARE}/default.conv", "-CATALOG_TYPE", "ASCII",
          "-CATALOG_NAME", "se.cat", "-GAIN", "1", "-SATUR_LEVEL", "60000",
          "-VERBOSE_TYPE", "QUIET"]
    se_one_s, _ = best_wall_time(se + ["-NTHREADS", "1"], args.runs, work)
    se_all_s, _ = best_wall_time(se + ["-NTHREADS", "0"], args.runs, work)
    catalog = np.loadtxt(os.path.join(work, "se.cat"), ndmin=2)
    catalog = catalog[catalog[:, 3] > 0]
    strong = catalog[catalog[:, 2] / catalog[:, 3] > 20]
    matched = 0
    for x, y in strong[:, :2] - 1:  # source-extractor counts pixels from 1
        matched += bool(np.any(np.hypot(found["x"] - x, found["y"] - y) < 1.5))

    print(f"qmtool_load_s={load_s:.3f}")
    print(f"qmtool_detect_1_thread_s={one_s:.3f} (detection alone {one_s - load_s:.3f})")
    print(f"qmtool_detect_all_cores_s={all_s:.3f} (detection alone {all_s - load_s:.3f})")
    print(f"source_extractor_1_thread_s={se_one_s:.3f}")
    print(f"source_extractor_all_cores_s={se_all_s:.3f}")
    print(f"ratio_1_thread={se_one_s / one_s:.2f} (source-extractor time / ours)")
    print(f"ratio_all_cores={se_all_s / all_s:.2f}")
    print(f"detect_1_thread_share_of_source_extractor={one_s / se_one_s:.2f} (goal at most 0.75)")
    print(f"detections={len(found)} source_extractor_snr20={len(strong)} "
          f"found_of_those={matched / max(len(strong), 1):.1%}")


if __name__ == "__main__":
    main()
