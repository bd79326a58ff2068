"""The kit's image decoders, property-list reader and archive reader under libFuzzer (address and
undefined-behaviour sanitizers), a few seconds per target: scripts/fuzz builds and runs them."""
import os
import subprocess
import sys

top = os.environ["SKY_SOURCE_DIR"]
out = os.path.join(os.path.dirname(os.environ["SKY_BIN_DIR"]), "fuzz-fenwarde")
sys.exit(subprocess.run([os.path.join(top, "scripts", "fuzz"), "3", out, "image", "plist", "archive"]).returncode)
