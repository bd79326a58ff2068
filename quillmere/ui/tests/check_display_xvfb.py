#!/usr/bin/python3
"""The display windows of the real program under Xvfb, driven with xdotool and read over the
accessibility bus: with the sample series loaded, Ctrl+F12 shows the magnifier (the menu offers
to hide it; the panel itself, inside the MDI area, is not on the accessibility bus, the
screenshot shows it at the top right); the Images menu opens "Background and Range" for the
active image and "Select Markings".

usage: check_display_xvfb.py [SCREENSHOT_FOLDER]   (default: a temporary folder)
Screenshots: magnifier.png, range.png, markings.png (kept cropped in screenshots/)."""
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
loader_spec = importlib.util.spec_from_file_location("desktop", os.path.join(HERE, "check_desktop_xvfb.py"))
desktop = importlib.util.module_from_spec(loader_spec)
loader_spec.loader.exec_module(desktop)


def main():
    shots = sys.argv[1] if len(sys.argv) > 1 else None
    work = tempfile.mkdtemp(prefix="qm-xvfb-")
    out = shots or work
    os.makedirs(out, exist_ok=True)
    os.makedirs(os.path.join(work, "data/Quillmere"))
    with open(os.path.join(desktop.SAMPLES, "Quillmere.cfg"), encoding="latin-1") as f:
        cfg = "".join("OutDir=" + work + "/\n" if line.startswith("OutDir=") else line for line in f)
    with open(os.path.join(work, "Quillmere.cfg"), "w", encoding="latin-1") as f:
        f.write(cfg)
    with open(os.path.join(work, "data/Quillmere/Quillmere.ini"), "w") as f:
        f.write(f"[CFGFile]\nFile={work}/Quillmere.cfg\n[WindowPos]\nTop=0\nLeft=0\nWidth=1270\nHeight=990\n")
    session = desktop.Session(work)
    program = None
    try:
        program = subprocess.Popen([os.path.join(desktop.BIN, "quillmere"), "sample-1.fits", "sample-2.fits"],
                                   cwd=desktop.SAMPLES, env=session.env, stderr=subprocess.DEVNULL)

        def focus(name="^Quillmere for Windows$"):
            def focused():
                return subprocess.run(["xdotool", "search", "--name", name, "windowfocus", "--sync"],
                                      env=session.env, capture_output=True, timeout=10).returncode == 0
            desktop.wait_for(focused, "the focus on " + name)

        def names():
            return [n for _, n in desktop.tree("Quillmere")]

        focus()
        desktop.wait_for(lambda: "Image - sample-2.fits" in names(), "the series", show=names)
        time.sleep(1)
        session.xdotool("key", "ctrl+F12")
        desktop.wait_for(lambda: "Hide Magnifying Glass" in names(), "the magnifier", show=names)
        session.xdotool("mousemove", "300", "300")
        time.sleep(0.3)
        session.xdotool("mousemove", "310", "305")
        time.sleep(0.5)
        session.screenshot(os.path.join(out, "magnifier.png"))
        print("magnifier: ok")

        session.xdotool("key", "alt+i")
        session.xdotool("key", "r")
        desktop.wait_for(lambda: any(n.startswith("Background and Range - sample-") for n in names()),
                         "the range dialog", show=names)
        time.sleep(0.5)
        session.screenshot(os.path.join(out, "range.png"))
        focus("^Background and Range")
        session.xdotool("key", "Escape")
        desktop.wait_for(lambda: not any(n.startswith("Background and Range - ") for n in names()),
                         "the range dialog to close")
        print("range dialog: ok")

        focus()
        # Alt+I is both "&Images" and "&Internet": presses take turns, the last went to Images.
        session.xdotool("key", "alt+i")
        session.xdotool("key", "Escape")
        session.xdotool("key", "alt+i")
        session.xdotool("key", "m")
        desktop.wait_for(lambda: "Unidentified Detections" in names(), "the markings dialog", show=names)
        time.sleep(0.5)
        session.screenshot(os.path.join(out, "markings.png"))
        session.xdotool("key", "Escape")
        desktop.wait_for(lambda: "Unidentified Detections" not in names(), "the markings dialog to close")
        print("markings dialog: ok")

        focus()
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
