"""qmtool's subcommands on their command lines: "--help" prints the usage and exits 0 at once; an
unknown option is refused and makes nothing, neither in the working folder nor in the temporary
one. The benchmarks' command lines are checked in bench/tests."""
import os
import subprocess
import sys
import tempfile

BIN = os.environ["SKY_BIN_DIR"]
# Each with the words that come before the option; qmtool's settings file would be made if read.
MADE = ["--cfg", "made.cfg"]
PROGRAMS = [["qmtool", "solve", *MADE], ["qmtool", "detect", *MADE], ["qmtool", "reduce", *MADE]]
failures = []


def run(words, folder):
    env = dict(os.environ, TMPDIR=folder)
    try:
        return subprocess.run(words, cwd=folder, env=env, capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        return None


for program in PROGRAMS:
    path = os.path.join(BIN, program[0])
    if not os.path.exists(path):  # benchmarks are not built with the sanitizers
        print(f"{program[0]}: not built, skipped")
        continue
    with tempfile.TemporaryDirectory() as folder:
        shown = run([path, *program[1:], "--help"], folder)
        if shown is None or shown.returncode != 0 or "usage" not in shown.stdout:
            failures.append(f"{' '.join(program)} --help: {shown and (shown.returncode, shown.stdout[:200])}")
        refused = run([path, *program[1:], "--no-such-option"], folder)
        if refused is None or refused.returncode == 0 or "--no-such-option" not in refused.stderr:
            failures.append(f"{' '.join(program)} --no-such-option: {refused and (refused.returncode, refused.stderr[:200])}")
        if os.listdir(folder):
            failures.append(f"{' '.join(program)}: made {os.listdir(folder)} on a refused or help command line")
for f in failures:
    print(f)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
