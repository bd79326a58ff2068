"""A real amateur frame solved by qmtool solve against the Tycho-2 stars of its field, judged by
the frame's reference solution (astrometry.net's, read by astropy)."""
import os
import subprocess
import sys
import tempfile

import numpy as np
from astropy.io import fits
from astropy.wcs import WCS

QMTOOL = os.path.join(os.environ["SKY_BIN_DIR"], "qmtool")
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")

# The camera of the frame: 9 um pixels at about 9"/pixel, turned by 200.5 degrees. Its bright
# stars are saturated at 65535 and undersampled, so the detection limits are opened for them.
CONFIG = """[Settings]
FocalLength=206.3
PixelWide=0.0090
PixelHigh=0.0090
PA=200.5
FitOrder=2
MaxMag=5.0
MinMag=14.0
Saturation=65535
MinFWHM=0.50
FitRMS=0.50
"""

with tempfile.TemporaryDirectory() as tmp:
    cfg = os.path.join(tmp, "frame.cfg")
    with open(cfg, "w") as f:
        f.write(CONFIG)
    grid = [(x, y) for x in range(0, 256, 32) for y in range(0, 256, 32)]
    checks = [a for x, y in grid for a in ("--check", str(x), str(y))]
    out = subprocess.run([QMTOOL, "solve", os.path.join(DATA, "thumbnail-image.fit"), "--stars",
                          os.path.join(DATA, "thumbnail-tycho2.csv"), "--ra", "9.0387", "--dec",
                          "49.80", "--cfg", cfg, *checks], capture_output=True, text=True)
if out.returncode != 0:
    print(out.stderr)
    sys.exit(1)
print(out.stdout)
reference = WCS(fits.getheader(os.path.join(DATA, "thumbnail-wcs-sol.fit")))
failures = 0
for line in out.stdout.splitlines():
    if not line.startswith("check "):
        continue
    f = dict(kv.split("=") for kv in line.split()[1:])
    x, y = float(f["x"]), float(f["y"])
    ra, dec = reference.pixel_to_world_values(x, y)
    err = np.hypot((float(f["ra_deg"]) - ra) * np.cos(np.radians(dec)), float(f["dec_deg"]) - dec) * 3600
    # Ten Tycho-2 stars carry a linear plate; the reference adds second-order terms that reach
    # 3" in the far corners, so 1" holds over the central third of the frame.
    limit = 1.0 if max(abs(x - 128), abs(y - 128)) <= 43 else 3.5
    if err > limit:
        print(f"({x}, {y}): {err:.2f}\" from the reference (limit {limit}\")")
        failures += 1
print(f"{failures} failures")
sys.exit(1 if failures else 0)
