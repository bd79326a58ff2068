#!/usr/bin/python3
"""The settings dialog of the real program under Xvfb: File, "Se&ttings...", a new station code,
OK and Yes store it in the configuration file; a screenshot of each of the six pages.

usage: check_settings_xvfb.py [SCREENSHOT_FOLDER]   (default: a temporary folder)
Screenshots: settings-1.png ... settings-6.png."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_desktop_xvfb import Session, extents, find, wait_for  # noqa: E402


def main():
    with Session(sys.argv[1] if len(sys.argv) > 1 else None) as session:
        names = session.names
        session.start(cwd=session.work)
        wait_for(lambda: "Quillmere for Windows" in names(), "the main window")

        def open_settings():
            # File menu: up from the first item wraps to "E&xit", then "Se&ttings...".
            session.focus()
            session.xdotool("key", "alt+f")
            time.sleep(0.5)
            session.xdotool("key", "Up", "Up", "Return")
            wait_for(lambda: any(n.startswith("Program Settings - ") for n in names()), "the settings dialog")
            session.focus("^Program Settings - ")
            time.sleep(0.5)

        def click_tab(caption):
            tab = find("page tab", caption)
            assert tab is not None, "no page " + caption
            x, y, w, h = extents(tab)
            session.xdotool("mousemove", str(x + w // 2), str(y + h // 2), "click", "1")

        open_settings()
        pages = ["Observing Site", "CCD", "Program", "Environment", "Catalogs", "Internet"]
        for n, page in enumerate(pages, 1):
            click_tab(page)
            time.sleep(0.5)
            session.screenshot(f"settings-{n}.png")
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
        with open(session.cfg, encoding="latin-1") as f:
            text = f.read()
        assert "MPCCode=A12" in text, text
        print("settings dialog: station code stored")
        session.quit()


if __name__ == "__main__":
    main()
