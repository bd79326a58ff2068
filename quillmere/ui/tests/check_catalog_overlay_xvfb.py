#!/usr/bin/python3
"""The reference-star overlay of the manual match on a real frame, in the real program under
Xvfb: with NoMatch=0 Ctrl+A and OK in "Coordinates" open "Align Reference Stars", and the
catalogue stars appear as Color0 (red) circles over the first sample frame's window; a shift
button moves them; Cancel ends the reduction.

usage: check_catalog_overlay_xvfb.py [SCREENSHOT_FOLDER]   (default: a temporary folder)
Screenshot: catalog-overlay-xvfb.png."""
import io
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_desktop_xvfb import SAMPLES, Session, extents, find, wait_for  # noqa: E402
from check_reduction_xvfb import write_config  # noqa: E402

RED = (255, 0, 0)  # the default Color0


def red_pixels(session, box):
    """The positions of pure red pixels inside `box` (x, y, width, height) of the screen."""
    from PIL import Image
    shot = subprocess.run(["import", "-display", session.display, "-window", "root", "png:-"], check=True,
                          capture_output=True).stdout
    x, y, w, h = box
    image = Image.open(io.BytesIO(shot)).convert("RGB").crop((x, y, x + w, y + h))
    return {(i % w, i // w) for i, p in enumerate(image.getdata()) if p == RED}


def main():
    with Session(sys.argv[1] if len(sys.argv) > 1 else None) as session:
        write_config(session.work, "\nNoMatch=0")  # the manual match straight away
        names = session.names
        session.start(*(os.path.join(SAMPLES, f"sample-{k}.fits") for k in (1, 2, 3)))
        wait_for(lambda: all(f"Image - sample-{i}.fits" in names() for i in (1, 2, 3)), "the series", show=names)
        time.sleep(1)
        frame = extents(find("frame", "Image - sample-1.fits"))
        # The frame's picture below its title bar, clear of its borders.
        box = (frame[0] + 6, frame[1] + 30, frame[2] - 30, frame[3] - 40)
        assert len(red_pixels(session, box)) == 0, "red before the overlay"

        session.xdotool("key", "ctrl+a")
        wait_for(lambda: "Coordinates" in names(), "the Coordinates dialog")
        session.focus("^Coordinates$")
        session.xdotool("key", "Return")
        wait_for(lambda: "Align Reference Stars" in names(), "the alignment dialog", timeout=60)
        time.sleep(1)
        session.screenshot("catalog-overlay-xvfb.png")
        before = red_pixels(session, box)
        # Circles and crosses of several stars, not a stray line.
        assert len(before) > 150, f"only {len(before)} red pixels over the frame"
        assert max(x for x, _ in before) - min(x for x, _ in before) > 40, "the overlay spans the frame"

        # "Right" moves the whole pattern one pixel to the right (zoom 1).
        find("push button", "Right").queryAction().doAction(0)
        time.sleep(1)
        after = red_pixels(session, box)
        moved = {(x + 1, y) for x, y in before} & after
        assert len(moved) > 0.8 * len(before), f"{len(moved)} of {len(before)} red pixels moved right by one"

        session.xdotool("key", "Escape")
        wait_for(lambda: "Align Reference Stars" not in names(), "the alignment dialog to close")
        print("catalogue overlay on a real frame: ok")


if __name__ == "__main__":
    main()
