"""Shared by the drubelle checks: where things are, and running drtool."""
import os
import subprocess

SOURCE = os.environ.get("SKY_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))
BIN = os.environ.get("SKY_BIN_DIR", os.path.join(SOURCE, "build/bin"))
SAMPLE = os.path.join(SOURCE, "samples/drubelle/catalog.dat")
EDGE = os.path.join(SOURCE, "drubelle/tests/data/edge_stars.dat")


def drtool(*args, check=True):
    """drtool's stdout as bytes; raises with its stderr when it fails and `check` is set."""
    run = subprocess.run([os.path.join(BIN, "drtool"), *map(str, args)], capture_output=True)
    if check and run.returncode != 0:
        raise AssertionError(f"drtool {args[0]} failed: {run.stderr.decode()}")
    return run
