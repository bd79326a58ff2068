"""The real program under Xvfb at 1280x1024: fenwarde --dss-server fetches Messier 31 from the
loopback survey server at start; screenshots of the window, the information panel and the
toolbar's customisation dialog, the preferences, the cache browser and the picture window are kept
in the build's screenshots/fenwarde folder for review; the overlays are drawn over the image; the
widgets carry their captions on the accessibility bus; SIGTERM quits with the settings saved."""
import os
import plistlib
import signal
import subprocess
import time

from PIL import Image

from survey_fixture import BIN, SurveyServer, scratch
from fwtool_check import expect, finish

kept = os.path.join(BIN, "..", "screenshots", "fenwarde")


def accessible_names(application):
    """The accessible names of a running program's widgets."""
    import pyatspi
    names = set()

    def walk(node, depth):
        if node is None or depth > 14:
            return
        names.add(node.name)
        for child in node:
            walk(child, depth + 1)

    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == application:
            walk(app, 0)
    return names


def check_box_centre(caption):
    """The screen centre of the check box of that caption, found on the accessibility bus."""
    import pyatspi
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "Fenwarde":
            found = pyatspi.findDescendant(app, lambda n: n.name == caption and n.getRole() == pyatspi.ROLE_CHECK_BOX)
            if found:
                box = found.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                return box.x + min(box.width // 2, 8), box.y + box.height // 2
    expect(False, f"the check box {caption!r} is on the accessibility bus")
    return 0, 0


os.makedirs(kept, exist_ok=True)
config = scratch()
settings = os.path.join(config, "Fenwarde", "Fenwarde.plist")

read_end, write_end = os.pipe()
xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
os.close(write_end)
server = SurveyServer()
dbus = subprocess.Popen(["dbus-daemon", "--session", "--print-address", "--nofork"], stdout=subprocess.PIPE,
                        stderr=subprocess.DEVNULL, text=True)
bus = None
try:
    with os.fdopen(read_end) as numbers:
        display = numbers.readline().strip()
    address = dbus.stdout.readline().strip()
    env = dict(os.environ, DISPLAY=f":{display}", QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=config,
               DBUS_SESSION_BUS_ADDRESS=address, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", XDG_RUNTIME_DIR=scratch())
    os.environ.update(DBUS_SESSION_BUS_ADDRESS=address, DISPLAY=f":{display}")
    bus = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=env,
                           stderr=subprocess.DEVNULL)
    time.sleep(1)
    program = subprocess.Popen([os.path.join(BIN, "fenwarde"), "--dss-server", server.address], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def xdotool(*args):
        return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, timeout=60).stdout

    def shot(name):
        path = os.path.join(kept, name + ".png")
        subprocess.run(["import", "-window", "root", path], env=env, check=True)
        return Image.open(path).convert("RGB")

    window = xdotool("search", "--sync", "--onlyvisible", "--name", "^(Fenwarde|Messier 31 @ .*)$").split()[0]
    for _ in range(100):
        if len(server.requests()) >= 2 and "Messier 31" in xdotool("getwindowname", window):
            break
        time.sleep(0.1)
    expect(len(server.requests()) == 2 and "f=FITS" in " ".join(server.requests()),
           f"the start-up fetch: {server.requests()}")
    expect(xdotool("getwindowname", window).startswith("Messier 31 @ 50.00%"), "the title names the image")
    time.sleep(1)
    main = shot("desktop-messier31")
    greenish = sum(n for n, (r, g, b) in (main.getcolors(1 << 22) or []) if g > r + 40 and g > b + 40)
    expect(main.size == (1280, 1024), f"the screen is 1280x1024: {main.size}")

    names = accessible_names("Fenwarde")
    for caption in ("Download", "Search", "DSS Survey", "Status", "Drawer", "Survey Image", "RA hours",
                    "Dec sign", "Colorize Black Color", "RA Dec Coordinates"):
        expect(caption in names, f"{caption!r} is on the accessibility bus")

    xdotool("windowfocus", "--sync", window)
    xdotool("key", "ctrl+i")
    time.sleep(1)
    shot("desktop-info-panel")
    expect(bool(xdotool("search", "--onlyvisible", "--name", "^Info$")), "the information panel opens")
    xdotool("key", "ctrl+i")

    # The overlays over the image: turning the grid, labels and camera check boxes off over the
    # accessibility bus changes the picture where the image lies.
    xdotool("windowfocus", "--sync", window)
    xdotool("key", "ctrl+plus")
    time.sleep(1)
    with_overlays = shot("desktop-overlays")
    def click_boxes():
        for caption in ("Grid", "Labels", "Camera"):
            x, y = check_box_centre(caption)
            xdotool("mousemove", "--sync", str(x), str(y), "click", "1")
            time.sleep(0.3)

    click_boxes()
    time.sleep(1)
    without = shot("desktop-no-overlays")
    changed = sum(1 for a, b in zip(with_overlays.getdata(), without.getdata()) if a != b)
    expect(changed > 500, f"the overlays are drawn over the image: {changed} pixels differ")
    click_boxes()

    # The windows the main window owns, opened by their shortcuts, with their captions.
    for keys, title, name, captions in (
            ("ctrl+comma", "^Preferences$", "desktop-preferences", ("Cache Folder", "Miscellaneous", "Color Skin")),
            ("ctrl+shift+b", "^Cache Folder Browser$", "desktop-cache-browser", ("Cache Folder Contents",)),
            ("ctrl+shift+p", "^Picture$", "desktop-picture", ("Picture Information", "Overlay Picture"))):
        xdotool("windowfocus", "--sync", window)
        xdotool("key", keys)
        time.sleep(1)
        shot(name)
        expect(bool(xdotool("search", "--onlyvisible", "--name", title)), f"{title} opens")
        names = accessible_names("Fenwarde")
        for caption in captions:
            expect(caption in names, f"{caption!r} is on the accessibility bus")

    xdotool("windowfocus", "--sync", window)
    xdotool("key", "alt+w")
    time.sleep(0.5)
    xdotool("key", "Down", "Down", "Down", "Return")
    time.sleep(1)
    shot("desktop-customize-toolbar")
    expect(bool(xdotool("search", "--onlyvisible", "--name", "^Customize Toolbar$")), "the customisation dialog opens")

    os.remove(settings)
    program.send_signal(signal.SIGTERM)
    expect(program.wait(timeout=60) == 0, "SIGTERM quits cleanly")
    with open(settings, "rb") as f:
        expect("NGCCatalog_params" in plistlib.load(f), "the settings are saved on SIGTERM")
finally:
    server.stop()
    for process in (bus, dbus, xvfb):
        if process:
            process.terminate()
            process.wait()
finish()
