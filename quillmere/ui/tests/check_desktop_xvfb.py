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
    """Xvfb on a free display, a private D-Bus session with the accessibility bus, and a work
    folder holding the sample configuration (its output folder there) and an ini that places the
    main window at the top left; `ini` adds lines to it. As a context manager it stops the
    program and the servers, and removes the work folder unless screenshots go to `shots`."""

    def __init__(self, shots=None, ini=""):
        self.shots = shots
        self.work = tempfile.mkdtemp(prefix="qm-xvfb-")
        self.out = shots or self.work
        os.makedirs(self.out, exist_ok=True)
        os.makedirs(os.path.join(self.work, "data/Quillmere"))
        self.cfg = os.path.join(self.work, "Quillmere.cfg")
        with open(os.path.join(SAMPLES, "Quillmere.cfg"), encoding="latin-1") as f:
            cfg = "".join("OutDir=" + self.work + "/\n" if line.startswith("OutDir=") else line for line in f)
        with open(self.cfg, "w", encoding="latin-1") as f:
            f.write(cfg)
        self.ini = os.path.join(self.work, "data/Quillmere/Quillmere.ini")
        with open(self.ini, "w") as f:
            f.write(f"[CFGFile]\nFile={self.cfg}\n[WindowPos]\nTop=0\nLeft=0\nWidth=1270\nHeight=990\n{ini}")
        self.program = None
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
                        XDG_DATA_HOME=os.path.join(self.work, "data"), XDG_RUNTIME_DIR=self.work)
        os.environ.update(DBUS_SESSION_BUS_ADDRESS=address, DISPLAY=self.display)
        self.bus = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                    env=self.env, stderr=subprocess.DEVNULL)
        time.sleep(1)

    def __enter__(self):
        return self

    def __exit__(self, failure, *_):
        if self.program is not None and self.program.poll() is None:
            self.program.kill()
        for p in (self.bus, self.dbus, self.xvfb):
            p.terminate()
            p.wait()
        if failure is None:
            if self.shots is None:
                shutil.rmtree(self.work, ignore_errors=True)
            else:
                print("screenshots in", self.out)
        return False

    def start(self, *files, cwd=SAMPLES):
        """The program with `files` on its command line, once its main window has the focus."""
        self.program = subprocess.Popen([os.path.join(BIN, "quillmere"), *files], cwd=cwd,
                                        env=self.env, stderr=subprocess.DEVNULL)
        self.focus()
        return self.program

    def focus(self, title="^Quillmere for Windows$"):
        """No window manager: a window takes the keyboard focus itself, once it is mapped (until
        then xdotool fails with BadWindow)."""
        def focused():
            return subprocess.run(["xdotool", "search", "--name", title, "windowfocus", "--sync"],
                                  env=self.env, capture_output=True, timeout=10).returncode == 0
        wait_for(focused, title + " to take the focus")

    def quit(self):
        """Alt+F4 on the main window, and the program's end."""
        self.focus()
        self.xdotool("key", "alt+F4")
        self.program.wait(timeout=20)

    def names(self):
        return [n for _, n in tree("Quillmere")]

    def xdotool(self, *args, check=True):
        return subprocess.run(["xdotool", *args], env=self.env, check=check, capture_output=True,
                              text=True).stdout

    def screenshot(self, name):
        """The whole screen into the screenshot folder as `name`; returns its path."""
        path = os.path.join(self.out, name)
        subprocess.run(["import", "-display", self.display, "-window", "root", path], check=True)
        return path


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


def find(role, name):
    """The running program's first widget of `role` whose accessible name matches `name` (a
    string or a predicate), or None."""
    import pyatspi
    matches = name if callable(name) else (lambda n: n == name)
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "Quillmere":
            found = pyatspi.findDescendant(app, lambda n: n.getRoleName() == role and matches(n.name))
            if found:
                return found
    return None


def extents(node):
    """Where `node` is on the screen: x, y, width, height."""
    import pyatspi
    return tuple(node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))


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
    with Session(sys.argv[1] if len(sys.argv) > 1 else None) as session:
        names = session.names

        # The empty main window, the about box, Alt+F4.
        session.start()
        wait_for(lambda: "Quillmere for Windows" in names(), "the main window")
        time.sleep(1)
        session.screenshot("empty.png")
        session.xdotool("key", "ctrl+F1")
        wait_for(lambda: "About Quillmere" in names(), "the about box")
        time.sleep(0.5)
        session.screenshot("about.png")
        assert "8bit DIB" in names(), names()
        session.xdotool("key", "Return")
        wait_for(lambda: "About Quillmere" not in names(), "the about box to close")
        session.quit()
        with open(session.ini, encoding="latin-1") as f:
            text = f.read()
        assert "[WindowPos]" in text and "State=0" in text, text
        print("about box and Alt+F4: ok")

        # The sample series with a duplicate named on the command line.
        session.start("sample-1.fits", "sample-2.fits", "sample-1.fits", "sample-3.fits")
        message = "Image 'sample-1.fits' already loaded"
        wait_for(lambda: message in names(), "the duplicate message")

        def answered():
            # The box takes the keyboard only once it is focused; no window manager does it.
            session.xdotool("search", "--name", "^Error$", "windowfocus", "--sync", check=False)
            session.xdotool("key", "Return")
            time.sleep(0.5)
            return message not in names()

        wait_for(answered, "the duplicate message to close")
        session.focus()
        wait_for(lambda: all(f"Image - sample-{i}.fits" in names() for i in (1, 2, 3)), "the series", show=names)
        session.xdotool("key", "alt+w")
        session.xdotool("key", "t")
        time.sleep(1)
        session.screenshot("series-tiled.png")
        # The header of the active image.
        session.xdotool("key", "alt+i")
        session.xdotool("key", "d")
        wait_for(lambda: any(n.endswith(" - Header Information") for n in names()), "the header window")
        time.sleep(0.5)
        session.screenshot("header.png")
        session.quit()
        print("series, duplicate and header: ok")

        # A 4096 x 4096 frame starts at 25 % on this screen.
        big = os.path.join(session.work, "big.fits")
        write_fits_4096(big)
        session.start(big)
        wait_for(lambda: "Image - big.fits [25%]" in names(), "the big frame at 25 %")
        time.sleep(1)
        session.screenshot("frame-25.png")
        session.quit()
        print("4096 x 4096 frame at 25 %: ok")


if __name__ == "__main__":
    main()
