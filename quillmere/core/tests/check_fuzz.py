"""The image-file readers under libFuzzer (address and undefined-behaviour sanitizers), a few
seconds per target: scripts/fuzz builds the targets with clang and runs them on their seeds."""
import os
import subprocess
import sys

top = os.environ["SKY_SOURCE_DIR"]
out = os.path.join(os.path.dirname(os.environ["SKY_BIN_DIR"]), "fuzz")
sys.exit(subprocess.run([os.path.join(top, "scripts", "fuzz"), "3", out, "fits", "sbig"]).returncode)
