"""Shared by the Fenwarde kit checks: where things are, running fwtool and outside programs."""
import os
import subprocess
import tempfile

SOURCE = os.environ.get("SKY_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../../.."))
BIN = os.environ.get("SKY_BIN_DIR", os.path.join(SOURCE, "build/bin"))


def run(*args, stdin=None, check=True):
    """A program's completed run (text); raises with its stderr when it fails and `check` is set."""
    done = subprocess.run([str(a) for a in args], input=stdin, capture_output=True, text=True)
    if check and done.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, args))} failed: {done.stderr}")
    return done


def fwtool(*args, stdin=None, check=True):
    return run(os.path.join(BIN, "fwtool"), *args, stdin=stdin, check=check)


def keys(output):
    """key=value lines as a dict."""
    return dict(line.split("=", 1) for line in output.splitlines() if "=" in line)


def scratch():
    return tempfile.mkdtemp(prefix="fwcheck-")


failures = []


def expect(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def finish():
    if failures:
        raise SystemExit(f"{len(failures)} failure(s)")
    print("ok")
