#!/usr/bin/python3
"""The real program under Xvfb at 1280x1024, driven with xdotool and read over the
accessibility bus: the sample series loads from the command line with a duplicate refused,
windows tile, a 4096 x 4096 frame starts at 25 %, a header window opens, Ctrl+F1 shows the about
box and Alt+F4 ends the program with the window placement in the ini.

usage: check_desktop_xvfb.py [SCREENSHOT_FOLDER]   (default: a temporary folder)
Screenshots: empty.png, series-tiled.png, frame-25.png, header.png, about.png."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

TOP = os.environ.get("SKY_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "../../.."))
BIN = os.environ.get("SKY_BIN_DIR") or os.path.join(TOP, "build/bin")
SAMPLES = os.path.join(TOP, "samples/quillmere")


class Session:
    """Xvfb on a free display, a private D-Bus session with the accessibility bus."""

    def __init__(self, work):
        self.work = work
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                                      "-nolisten", "tcp"], pass_fds=[write], stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read)
        self.display = ":" + number.decode().strip()
        self.dbus = subprocess.Popen(["dbus-daemon", "--session", "--print-address", "--nofork"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = self.dbus.stdout.readline().strip()
        self.env = dict(os.environ, DISPLAY=self.display, QT_QPA_PLATFORM="xcb",
                        DBUS_SESSION_BUS_ADDRESS=address, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                        XDG_DATA_HOME=os.path.join(work, "data"), XDG_RUNTIME_DIR=work)
        os.environ.update(DBUS_SESSION_BUS_ADDRESS=address, DISPLAY=self.display)
        self.bus = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                    env=self.env, stderr=subprocess.DEVNULL)
        time.sleep(1)

    def close(self):
        for p in (self.bus, self.dbus, self.xvfb):
            p.terminate()
            p.wait()

    def xdotool(self, *args, check=True):
        return subprocess.run(["xdotool", *args], env=self.env, check=check, capture_output=True,
                              text=True).stdout

    def screenshot(self, path):
        subprocess.run(["import", "-display", self.display, "-window", "root", path], check=True)


def tree(name):
    """The accessible names of the running program's widgets, depth first."""
    import pyatspi
    names = []

    def walk(node, depth):
        if depth > 12:
            return
        names.append((node.getRoleName(), node.name))
        for child in node:
            if child is not None:
                walk(child, depth + 1)

    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == name:
            walk(app, 0)
    return names


def wait_for(predicate, what, timeout=30, show=None):
    end = time.time() + timeout
    while time.time() < end:
        try:
            if predicate():
                return
        except Exception:
            pass
        time.sleep(0.3)
    raise AssertionError("timed out waiting for " + what + (f": {show()}" if show else ""))


def write_fits_4096(path):
    import numpy as np
    from astropy.io import fits
    y, x = np.mgrid[0:4096, 0:4096]
    data = (1000 + (x // 64 + y // 64) % 2 * 3000).astype(np.uint16)
    fits.PrimaryHDU(data).writeto(path, overwrite=True)


def main():
    shots = sys.argv[1] if len(sys.argv) > 1 else None
    work = tempfile.mkdtemp(prefix="qm-xvfb-")
    out = shots or work
    os.makedirs(out, exist_ok=True)
    os.makedirs(os.path.join(work, "data/Quillmere"))
    with open(os.path.join(SAMPLES, "Quillmere.cfg"), encoding="latin-1") as f:
        cfg = "".join("OutDir=" + work + "/\n" if line.startswith("OutDir=") else line for line in f)
    with open(os.path.join(work, "Quillmere.cfg"), "w", encoding="latin-1") as f:
        f.write(cfg)
    ini = os.path.join(work, "data/Quillmere/Quillmere.ini")
    with open(ini, "w") as f:
        f.write(f"[CFGFile]\nFile={work}/Quillmere.cfg\n[WindowPos]\nTop=0\nLeft=0\nWidth=1270\nHeight=990\n")
    session = Session(work)
    program = None
    try:
        def start(*files):
            p = subprocess.Popen([os.path.join(BIN, "quillmere"), *files], cwd=SAMPLES, env=session.env,
                                 stderr=subprocess.DEVNULL)
            focus()
            return p

        def focus():
            # No window manager: the main window takes the keyboard focus itself, once it is
            # mapped (until then xdotool fails with BadWindow).
            def focused():
                return subprocess.run(["xdotool", "search", "--name", "^Quillmere for Windows$",
                                       "windowfocus", "--sync"], env=session.env,
                                      capture_output=True, timeout=10).returncode == 0
            wait_for(focused, "the main window to take the focus")

        def names():
            return [n for _, n in tree("Quillmere")]

        # The empty main window, the about box, Alt+F4.
        program = start()
        wait_for(lambda: "Quillmere for Windows" in names(), "the main window")
        time.sleep(1)
        session.screenshot(os.path.join(out, "empty.png"))
        session.xdotool("key", "ctrl+F1")
        wait_for(lambda: "About Quillmere" in names(), "the about box")
        time.sleep(0.5)
        session.screenshot(os.path.join(out, "about.png"))
        assert "8bit DIB" in names(), names()
        session.xdotool("key", "Return")
        wait_for(lambda: "About Quillmere" not in names(), "the about box to close")
        focus()
        session.xdotool("key", "alt+F4")
        program.wait(timeout=20)
        with open(ini, encoding="latin-1") as f:
            text = f.read()
        assert "[WindowPos]" in text and "State=0" in text, text
        print("about box and Alt+F4: ok")

        # The sample series with a duplicate named on the command line.
        program = start("sample-1.fits", "sample-2.fits", "sample-1.fits", "sample-3.fits")
        message = "Image 'sample-1.fits' already loaded"
        wait_for(lambda: message in names(), "the duplicate message")

        def answered():
            # The box takes the keyboard only once it is focused; no window manager does it.
            session.xdotool("search", "--name", "^Error$", "windowfocus", "--sync", check=False)
            session.xdotool("key", "Return")
            time.sleep(0.5)
            return message not in names()

        wait_for(answered, "the duplicate message to close")
        focus()
        wait_for(lambda: all(f"Image - sample-{i}.fits" in names() for i in (1, 2, 3)), "the series", show=lambda: names())
        session.xdotool("key", "alt+w")
        session.xdotool("key", "t")
        time.sleep(1)
        session.screenshot(os.path.join(out, "series-tiled.png"))
        # The header of the active image.
        session.xdotool("key", "alt+i")
        session.xdotool("key", "d")
        wait_for(lambda: any(n.endswith(" - Header Information") for n in names()), "the header window")
        time.sleep(0.5)
        session.screenshot(os.path.join(out, "header.png"))
        session.xdotool("key", "alt+F4")
        program.wait(timeout=20)
        print("series, duplicate and header: ok")

        # A 4096 x 4096 frame starts at 25 % on this screen.
        big = os.path.join(work, "big.fits")
        write_fits_4096(big)
        program = start(big)
        wait_for(lambda: "Image - big.fits [25%]" in names(), "the big frame at 25 %")
        time.sleep(1)
        session.screenshot(os.path.join(out, "frame-25.png"))
        session.xdotool("key", "alt+F4")
        program.wait(timeout=20)
        print("4096 x 4096 frame at 25 %: ok")
        if shots is None:
            shutil.rmtree(work, ignore_errors=True)
        else:
            print("screenshots in", out)
    finally:
        if program is not None and program.poll() is None:
            program.kill()
        session.close()


if __name__ == "__main__":
    main()
