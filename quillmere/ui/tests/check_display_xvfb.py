#!/usr/bin/python3
"""The display windows of the real program under Xvfb, driven with xdotool and read over the
accessibility bus, with the sample series loaded out of time order (sample-3 first):
- Ctrl+F12 shows the magnifier (the menu offers to hide it; the panel itself, inside the MDI
  area, is not on the accessibility bus: the screenshot shows it at the top right);
- the Images menu opens "Background and Range" for the active image and "Select Markings";
- Ctrl+B opens a blink window; screenshots every 50 ms show the frames in time order at the
  frequency of the ini (1 per second); after Ctrl+F9 the frame stays; Ctrl+F10 and
  Shift+Ctrl+F10 step; typing 0 into the frequency field keeps the old text; closing an image
  window whose image blinks is refused with the program's box; Alt+F4 closes everything.

usage: check_display_xvfb.py [SCREENSHOT_FOLDER]   (default: a temporary folder)
Screenshots: magnifier.png, range.png, markings.png, blink.png (kept cropped in screenshots/)."""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_desktop_xvfb import BIN, SAMPLES, Session, extents, find, wait_for  # noqa: E402

FILES = ["sample-3.fits", "sample-1.fits", "sample-2.fits"]
FREQUENCY = 1  # frames per second: each frame outlasts a few screenshots (import takes ~0.4 s)
BLINK_CAPTION = re.compile(r"^Image \d - (sample-\d\.fits)$")


def time_order():
    """The files in the order the blink window shows them, as the harness computes it."""
    out = subprocess.run([os.path.join(BIN, "qmtool"), "blink", "--cfg", "Quillmere.cfg", *FILES],
                         cwd=SAMPLES, check=True, capture_output=True, text=True).stdout
    return [line.split(",")[2] for line in out.splitlines()[1:]]


def check_magnifier_and_dialogs(session):
    names = session.names
    session.xdotool("key", "ctrl+F12")
    wait_for(lambda: "Hide Magnifying Glass" in names(), "the magnifier", show=names)
    session.xdotool("mousemove", "300", "300")
    time.sleep(0.3)
    session.xdotool("mousemove", "310", "305")
    time.sleep(0.5)
    session.screenshot("magnifier.png")
    print("magnifier: ok")

    session.xdotool("key", "alt+i")
    session.xdotool("key", "r")
    wait_for(lambda: any(n.startswith("Background and Range - sample-") for n in names()),
             "the range dialog", show=names)
    time.sleep(0.5)
    session.screenshot("range.png")
    session.focus("^Background and Range")
    session.xdotool("key", "Escape")
    wait_for(lambda: not any(n.startswith("Background and Range - ") for n in names()),
             "the range dialog to close")
    print("range dialog: ok")

    session.focus()
    # Alt+I is both "&Images" and "&Internet": presses take turns, the last went to Images.
    session.xdotool("key", "alt+i")
    session.xdotool("key", "Escape")
    session.xdotool("key", "alt+i")
    session.xdotool("key", "m")
    wait_for(lambda: "Unidentified Detections" in names(), "the markings dialog", show=names)
    time.sleep(0.5)
    session.screenshot("markings.png")
    session.xdotool("key", "Escape")
    wait_for(lambda: "Unidentified Detections" not in names(), "the markings dialog to close")
    print("markings dialog: ok")


def check_blink(session):
    import numpy as np
    names = session.names
    order = time_order()

    def shown():
        """The file of the frame the blink window shows, from its caption."""
        for name in names():
            match = BLINK_CAPTION.match(name)
            if match:
                return match.group(1)
        return None

    session.focus()
    session.xdotool("key", "ctrl+b")
    wait_for(lambda: shown() is not None, "the blink window", show=names)
    view = find("frame", lambda n: bool(BLINK_CAPTION.match(n)))
    assert view is not None, "no blink window on the accessibility bus"
    x, y, w, h = extents(view)
    # A square in the middle of the window, clear of its title bar.
    side = min(160, w // 2, h // 2)
    region = f"{side}x{side}+{x + w // 2 - side // 2}+{y + h // 2 - side // 2}"

    def grab():
        raw = subprocess.run(["import", "-display", session.display, "-window", "root", "-crop", region,
                              "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
        return np.frombuffer(raw, dtype=np.uint8).astype(np.int16)

    def series(seconds):
        """Screenshots every 50 ms (or as fast as they come) with their times."""
        shots, start = [], time.time()
        while time.time() - start < seconds:
            tick = time.time()
            shots.append((tick, grab()))
            time.sleep(max(0.0, 0.05 - (time.time() - tick)))
        return shots

    blinking = series(6)
    session.xdotool("key", "ctrl+F9")
    time.sleep(0.3)
    stopped = series(1.2)
    assert all((s == stopped[0][1]).all() for _, s in stopped), "the frame changed after Ctrl+F9"

    # One picture of each frame, stepping forward through the time order and back.
    pictures = {}
    first = shown()
    pictures[first] = grab()
    for _ in range(len(order)):
        before = shown()
        session.xdotool("key", "ctrl+F10")
        wait_for(lambda: shown() != before, "a step forward")
        assert order.index(shown()) == (order.index(before) + 1) % len(order), (before, shown())
        time.sleep(0.3)
        pictures[shown()] = grab()
    assert shown() == first, (first, shown())
    session.screenshot("blink.png")
    session.xdotool("key", "shift+ctrl+F10")
    wait_for(lambda: shown() == order[order.index(first) - 1], "a step backward", show=shown)
    print("Ctrl+F9 stays, Ctrl+F10 and Shift+Ctrl+F10 step: ok")

    # Each screenshot taken while blinking is one of the frames; they follow the time order.
    def frame_of(shot):
        distance = {f: np.abs(shot - p).mean() for f, p in pictures.items()}
        best = min(distance, key=distance.get)
        assert distance[best] < 1.0, distance
        return best

    # A loaded machine can take longer than a frame for one screenshot: a change may then skip
    # frames, but never more than the time since the previous screenshot allows.
    runs = []  # (file, time first seen)
    previous_tick = None
    for tick, shot in blinking:
        f = frame_of(shot)
        if runs and runs[-1][0] != f:
            steps = (order.index(f) - order.index(runs[-1][0])) % len(order)
            assert steps == 1 or (tick - previous_tick) * FREQUENCY >= steps - 1, \
                ([r[0] for r in runs] + [f], tick - previous_tick)
        if not runs or runs[-1][0] != f:
            runs.append((f, tick))
        previous_tick = tick
    files = [f for f, _ in runs]
    assert len(runs) >= 4, files
    durations = sorted(b - a for (_, a), (_, b) in zip(runs[1:], runs[2:]))
    median = durations[len(durations) // 2]
    assert 0.6 / FREQUENCY <= median <= 1.6 / FREQUENCY, durations
    print(f"blinking: {len(blinking)} screenshots, frames {files}, median {median * 1000:.0f} ms: ok")

    # The frequency field refuses 0 and keeps its text.
    edit = find("text", "Blink Frequency")
    assert edit is not None, "no frequency field"
    ex, ey, ew, eh = extents(edit)
    session.xdotool("mousemove", str(ex + ew // 2), str(ey + eh // 2), "click", "1")
    session.xdotool("key", "End", "shift+Home")
    session.xdotool("type", "0")
    time.sleep(0.5)
    text = edit.queryText().getText(0, -1)
    assert text == str(FREQUENCY), text
    print("frequency field keeps its text on 0: ok")

    # An image window whose image blinks does not close: its title bar's close button.
    image = find("frame", "Image - sample-1.fits")
    assert image is not None, "no window of sample-1.fits"
    ix, iy, iw, ih = extents(image)
    message = "Can not close the window while image is used for blinking!"

    def refused():
        session.xdotool("mousemove", str(ix + iw - 12), str(iy + 11), "click", "1")
        time.sleep(0.5)
        return message in names()

    wait_for(refused, "the refusal to close", timeout=10)

    def answered():
        session.xdotool("search", "--name", "^Information$", "windowfocus", "--sync", check=False)
        session.xdotool("key", "Return")
        time.sleep(0.5)
        return message not in names()

    wait_for(answered, "the refusal to close")
    assert "Image - sample-1.fits" in names(), names()
    print("an image window that blinks stays open: ok")


def main():
    with Session(sys.argv[1] if len(sys.argv) > 1 else None,
                 ini=f"[Settings]\nBlinkFreq={FREQUENCY}\n") as session:
        session.start(*FILES)
        wait_for(lambda: all(f"Image - {f}" in session.names() for f in FILES), "the series",
                 show=session.names)
        time.sleep(1)
        check_magnifier_and_dialogs(session)
        check_blink(session)
        # Alt+F4 closes the blink window first, so the image windows close too.
        session.quit()


if __name__ == "__main__":
    main()
