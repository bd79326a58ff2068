"""The image view as a real X client under Xvfb: screenshots (ImageMagick's import of the root
window) of a survey image at 25 % under the demo overlay, a marquee with its arrows and labels,
and the placeholder. They are kept in the build's screenshots/fenwarde folder for review; the
check asserts only that each shows what it should. Then the view's window as the accessibility
bus (at-spi2-core, read with pyatspi) shows it: its size and its scroll bars, whose values
must agree with the visible rectangle fwtool reports."""
import os
import subprocess
import time

import numpy
from astropy.io import fits
from PIL import Image

from fwtool_check import BIN, expect, finish, keys, scratch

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

    # A private session bus with the accessibility bus on it; Qt joins it when told to.
    dbus = subprocess.Popen(["dbus-daemon", "--session", "--print-address", "--nofork"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    address = dbus.stdout.readline().strip()
    env.update(DBUS_SESSION_BUS_ADDRESS=address, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", XDG_RUNTIME_DIR=work)
    os.environ.update(DBUS_SESSION_BUS_ADDRESS=address, DISPLAY=env["DISPLAY"])
    bus = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=env,
                           stderr=subprocess.DEVNULL)
    try:
        import pyatspi

        def accessible_view():
            """The fwtool window's extents and its showing scroll bars as (x, y, w, h, value, maximum)."""
            for app in pyatspi.Registry.getDesktop(0):
                if app is None or app.name != "fwtool" or app.childCount == 0:
                    continue
                window = app[0]
                bars, stack = [], [window]
                while stack:
                    node = stack.pop()
                    stack.extend(child for child in node if child is not None)
                    if node.getRoleName() == "scroll bar" and node.getState().contains(pyatspi.STATE_SHOWING):
                        e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                        v = node.queryValue()
                        bars.append((e.x, e.y, e.width, e.height, v.currentValue, v.maximumValue))
                e = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                return (e.width, e.height), sorted(bars, key=lambda b: b[2] < b[3])  # horizontal first
            return None

        def seen(zoom):
            """The accessible view at `zoom`, read while it is up, and fwtool's own keys once it ends."""
            viewer = subprocess.Popen([os.path.join(BIN, "fwtool"), "view", survey, "--viewport", "800x600",
                                       "--do", f"zoom={zoom}", "scroll=1", "wait=8000"], env=env,
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            found, end = None, time.time() + 30
            while time.time() < end and viewer.poll() is None:
                time.sleep(0.5)
                try:
                    found = accessible_view()
                except Exception:  # the tree is still being built
                    found = None
                if found and (zoom < 50 or len(found[1]) == 2):
                    break
            out, _ = viewer.communicate(timeout=60)
            return found, keys(out)

        found, k = seen(100)
        expect(found is not None, "the view's window is on the accessibility bus")
        if found:
            size, bars = found
            expect(size == (800, 600), f"the window is the 800 x 600 viewport: {size}")
            expect(len(bars) == 2, f"a 2400-point document at 100 % shows two scroll bars: {bars}")
            if len(bars) == 2:
                (_, _, hw, _, hvalue, hmax), (_, _, _, vh, vvalue, vmax) = bars
                x, y, w, h = (float(v) for v in k["visible"].split(","))
                expect((w, h) == (hw, vh), f"the bars span the visible area {w} x {h}: {hw} x {vh}")
                expect(hvalue == x and hmax == 2400 - w, f"horizontal bar {hvalue} of {hmax}, visible x {x}")
                # The bar runs top down, the document y up.
                expect(vvalue == 2400 - y - h and vmax == 2400 - h, f"vertical bar {vvalue} of {vmax}, visible y {y}")
        found, _ = seen(25)
        expect(found is not None and found[1] == [], f"at 25 % the whole image fits: no scroll bars, {found}")
    finally:
        bus.terminate()
        bus.wait()
        dbus.terminate()
        dbus.wait()
finally:
    xvfb.terminate()
    xvfb.wait()
finish()
