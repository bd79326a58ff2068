#!/usr/bin/python3
"""The settings dialog of the real program under Xvfb: File, "Se&ttings...", a new station code,
OK and Yes store it in the configuration file; a screenshot of each of the six pages.

usage: check_settings_xvfb.py [SCREENSHOT_FOLDER]   (default: a temporary folder)
Screenshots: settings-1.png ... settings-6.png."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_desktop_xvfb import BIN, SAMPLES, Session, tree, wait_for  # noqa: E402


def main():
    shots = sys.argv[1] if len(sys.argv) > 1 else None
    work = tempfile.mkdtemp(prefix="qm-settings-xvfb-")
    out = shots or work
    os.makedirs(out, exist_ok=True)
    os.makedirs(os.path.join(work, "data/Quillmere"))
    cfg = os.path.join(work, "Quillmere.cfg")
    shutil.copy(os.path.join(SAMPLES, "Quillmere.cfg"), cfg)
    with open(os.path.join(work, "data/Quillmere/Quillmere.ini"), "w") as f:
        f.write(f"[CFGFile]\nFile={cfg}\n[WindowPos]\nTop=0\nLeft=0\nWidth=1270\nHeight=990\n")
    session = Session(work)
    program = None
    try:
        def names():
            return [n for _, n in tree("Quillmere")]

        def focus(title):
            def focused():
                return subprocess.run(["xdotool", "search", "--name", title, "windowfocus", "--sync"],
                                      env=session.env, capture_output=True, timeout=10).returncode == 0
            wait_for(focused, title + " to take the focus")

        program = subprocess.Popen([os.path.join(BIN, "quillmere")], cwd=work, env=session.env,
                                   stderr=subprocess.DEVNULL)
        focus("^Quillmere for Windows$")
        wait_for(lambda: "Quillmere for Windows" in names(), "the main window")
        def open_settings():
            # File menu: up from the first item wraps to "E&xit", then "Se&ttings...".
            focus("^Quillmere for Windows$")
            session.xdotool("key", "alt+f")
            time.sleep(0.5)
            session.xdotool("key", "Up", "Up", "Return")
            wait_for(lambda: any(n.startswith("Program Settings - ") for n in names()), "the settings dialog")
            focus("^Program Settings - ")
            time.sleep(0.5)

        def click_tab(caption):
            import pyatspi
            for app in pyatspi.Registry.getDesktop(0):
                if app is None or app.name != "Quillmere":
                    continue
                found = pyatspi.findDescendant(app, lambda n: n.getRoleName() == "page tab" and n.name == caption)
                if found:
                    x, y, w, h = found.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                    session.xdotool("mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
                    return
            raise AssertionError("no page " + caption)

        open_settings()
        pages = ["Observing Site", "CCD", "Program", "Environment", "Catalogs", "Internet"]
        for n, page in enumerate(pages, 1):
            click_tab(page)
            time.sleep(0.5)
            session.screenshot(os.path.join(out, f"settings-{n}.png"))
        assert "MPC Code" in names() and "Mail Server" in names(), names()
        session.xdotool("key", "Escape")
        wait_for(lambda: not any(n.startswith("Program Settings - ") for n in names()), "Cancel")
        # The station code has the focus when the dialog opens.
        open_settings()
        session.xdotool("key", "ctrl+a")
        session.xdotool("type", "a12")
        session.xdotool("key", "Return")
        wait_for(lambda: "Save changes?" in names(), "the save question")

        def answered():
            session.xdotool("search", "--name", "^Confirmation$", "windowfocus", "--sync", check=False)
            session.xdotool("key", "alt+y")
            time.sleep(0.5)
            return "Save changes?" not in names()

        wait_for(answered, "the question to close")
        with open(cfg, encoding="latin-1") as f:
            text = f.read()
        assert "MPCCode=A12" in text, text
        print("settings dialog: station code stored")
        focus("^Quillmere for Windows$")
        session.xdotool("key", "alt+F4")
        program.wait(timeout=20)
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
