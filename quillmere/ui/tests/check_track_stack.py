"""Track and stack through the desktop's dialogs (the offscreen test run with QM_STACK_OUT) gives
the pixels of qmtool stack with the same field centre, motion and mode, read back with astropy."""
import os
import subprocess
import sys
import tempfile

import numpy as np
from astropy.io import fits

TOP = os.environ["SKY_SOURCE_DIR"]
BIN = os.environ["SKY_BIN_DIR"]
SAMPLES = os.path.join(TOP, "samples/quillmere")

with tempfile.TemporaryDirectory() as work:
    desktop = os.path.join(work, "desktop.fits")
    subprocess.run([os.path.join(BIN, "..", "tests", "quillmere_ui_tests"),
                    "--gtest_filter=DesktopTest.TrackAndStackThroughItsDialogs"],
                   env=dict(os.environ, QM_STACK_OUT=desktop), check=True, capture_output=True)
    with open(os.path.join(SAMPLES, "Quillmere.cfg"), encoding="latin-1") as f:
        text = f.read()
    for key, value in (("OutDir", work + "/"), ("MPCOrbDir", SAMPLES + "/orbits/"),
                       ("USNOA2Dir", SAMPLES + "/usnoa2/")):
        text = "\n".join(f"{key}={value}" if l.startswith(key + "=") else l for l in text.splitlines())
    cfg = os.path.join(work, "Quillmere.cfg")
    with open(cfg, "w", encoding="latin-1") as f:
        f.write(text)
    harness = os.path.join(work, "harness.fits")
    subprocess.run([os.path.join(BIN, "qmtool"), "stack", "--cfg", cfg, "--ra", repr(19 + 44 / 60),
                    "--dec", "-28.55", "--motion", "0.501", "--pa", "260.3", "--mode", "sum", "--out", harness,
                    *[os.path.join(SAMPLES, f"sample-{k}.fits") for k in (1, 2, 3)]], check=True, capture_output=True)
    a = fits.getdata(desktop).astype(np.int64)
    b = fits.getdata(harness).astype(np.int64)
    if a.shape != b.shape or not np.array_equal(a, b):
        sys.exit(f"the desktop's stack differs from qmtool stack in {np.count_nonzero(a != b)} pixels")
print("track and stack through the dialogs equals qmtool stack")
