"""Every harness and benchmark on its command line: "--help" prints the usage and exits 0 at once
(benchmarks used to start a full run, crash, or name a 393 MB folder "--help"); an unknown option
is refused, named, and makes nothing, neither in the working folder nor in the temporary one.
Programs of deliverables not built here are skipped."""
import os
import subprocess
import sys
import tempfile

BIN = os.environ["SKY_BIN_DIR"]
# Each with the words that come before the option; qmtool's settings file would be made if read.
MADE = ["--cfg", "made.cfg"]
HARNESSES = [["qmtool", "solve", *MADE], ["qmtool", "detect", *MADE], ["qmtool", "reduce", *MADE], ["fwtool"],
             ["stubtool"], ["uptool"], ["drtool"], ["pvtool"], ["pvhost"]]
BENCHMARKS = [
    "quillmere_image_bench", "orbit_bench", "quillmere_reduce_bench", "bench_refstars", "quillmere_stack_bench",
    "quillmere_detect_bench", "known_bench", "quillmere_download_bench", "quillmere_range_bench",
    "quillmere_blink_bench", "quillmere_paint_bench", "palvion_pacing_bench", "palvion_serial_bench",
    "fenwarde_codecs", "fenwarde_plate", "fenwarde_download", "fenwarde_cache", "stub_unpack_bench",
    "stub_download_bench", "stub_agent_bench", "drubelle_plot_bench", "fenwarde_overlays",
    "fenwarde_view_paint"]
failures = []


def run(words, folder):
    env = dict(os.environ, TMPDIR=folder)
    try:
        return subprocess.run(words, cwd=folder, env=env, capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        return None


for program in HARNESSES + [[name] for name in BENCHMARKS]:
    path, name = os.path.join(BIN, program[0]), " ".join(program)
    if not os.path.exists(path):
        print(f"{name}: not built, skipped")
        continue
    with tempfile.TemporaryDirectory() as folder:
        shown = run([path, *program[1:], "--help"], folder)
        if shown is None or shown.returncode != 0 or "usage" not in shown.stdout:
            failures.append(f"{name} --help: {shown and (shown.returncode, shown.stdout[:200])}")
        refused = run([path, *program[1:], "--no-such-option"], folder)
        if refused is None or refused.returncode == 0 or "--no-such-option" not in refused.stderr:
            failures.append(f"{name} --no-such-option: {refused and (refused.returncode, refused.stderr[:200])}")
        if os.listdir(folder):
            failures.append(f"{name}: made {os.listdir(folder)} on a refused or help command line")
for f in failures:
    print(f)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
