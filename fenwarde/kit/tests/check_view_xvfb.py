"""The image view as a real X client under Xvfb: screenshots (ImageMagick's import of the root
window) of a survey image at 25 % under the demo overlay, a marquee with its arrows and labels,
and the placeholder. They are kept in the build's screenshots/fenwarde folder for review; the
check asserts only that each shows what it should."""
import os
import subprocess
import time

import numpy
from astropy.io import fits
from PIL import Image

from fwtool_check import BIN, expect, finish, scratch

work = scratch()
kept = os.path.join(BIN, "..", "screenshots", "fenwarde")
os.makedirs(kept, exist_ok=True)

# The astropy test suite's Digitized Sky Survey cut-out, 100 x 100, stretched to 8 bits and
# enlarged 24 times to stand for a full 2400-pixel survey image.
dss = "/usr/lib/python3/dist-packages/astropy/wcs/tests/data/dss.14.29.56-62.41.05.fits.gz"
data = fits.getdata(dss).astype(float)
low, high = numpy.percentile(data, (1, 99.7))
grey = numpy.clip((data - low) / (high - low) * 255, 0, 255).astype(numpy.uint8)[::-1]  # FITS rows run upward
survey = os.path.join(work, "survey.png")
Image.fromarray(grey).resize((2400, 2400), Image.BICUBIC).save(survey)

# Xvfb picks a free display itself and writes its number to the pipe.
read_end, write_end = os.pipe()
xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
os.close(write_end)
try:
    with os.fdopen(read_end) as numbers:
        display = numbers.readline().strip()
    env = dict(os.environ, DISPLAY=f":{display}", QT_QPA_PLATFORM="xcb")

    def shot(name, *actions, overlay=()):
        """Runs the view with its actions and keeps it up until the root window is captured."""
        viewer = subprocess.Popen([os.path.join(BIN, "fwtool"), "view", survey, "--viewport", "1200x900", *overlay,
                                   "--do", *actions, "wait=60000"], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--classname", "fwtool"], env=env,
                       check=True, stdout=subprocess.DEVNULL, timeout=30)
        time.sleep(1.5)  # the first paint
        path = os.path.join(kept, name + ".png")
        subprocess.run(["import", "-window", "root", path], env=env, check=True)
        viewer.terminate()
        viewer.wait(timeout=60)
        return Image.open(path).convert("RGB")

    overlaid = shot("survey-25-demo", "zoom=25", overlay=("--overlay", "demo"))
    colours = overlaid.getcolors(1 << 20) or []
    yellow = sum(n for n, (r, g, b) in colours if r > 200 and g > 180 and b < 100)
    expect(yellow > 2000, f"the demo's circles show at 25 %: {yellow} yellow pixels")
    marquee = shot("marquee", "zoom=50", "tool=2", "marquee=600,700,1000,800")
    light = sum(n for n, (r, g, b) in (marquee.getcolors(1 << 20) or []) if r > 240 and g > 240 and b > 240)
    expect(light > 500, f"the marquee's outline, arrows and labels show: {light} white pixels")
    placeholder = shot("placeholder", "none")
    expect(len(placeholder.getcolors(1 << 20) or []) > 20, "the placeholder icon shows")
finally:
    xvfb.terminate()
    xvfb.wait()
finish()
