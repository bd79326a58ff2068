#!/usr/bin/python3
"""The reduction commands of the real program under Xvfb, driven with xdotool and read over the
accessibility bus: the sample series from the command line, Ctrl+M, OK in "Coordinates",
"&Accept" in each "Verify Object n/..." window (the designation typed where none is shown), then
Ctrl+A. The report must equal that of qmtool reduce --movers and qmtool reduce with the position
preset and the same answers, apart from its "ACK" line; the log likewise apart from its timed
lines. Then a 4096 x 4096 frame is reduced and shown at 25 % with its markings.

usage: check_reduction_xvfb.py [SCREENSHOT_FOLDER]   (default: a temporary folder)
Screenshots: coordinates-xvfb.png, verify-xvfb.png, reduced.png, frame-25-marked.png."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_desktop_xvfb import BIN, SAMPLES, Session, tree, wait_for  # noqa: E402

DESIGNATION = "K22X01A"


def write_config(folder, extra=""):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(SAMPLES, "Quillmere.cfg"), encoding="latin-1") as f:
        text = f.read()
    for key, value in (("OutDir", folder + "/"), ("MPCOrbDir", SAMPLES + "/orbits/"),
                       ("USNOA2Dir", SAMPLES + "/usnoa2/")):
        text = "\n".join(f"{key}={value}" if l.startswith(key + "=") else l for l in text.splitlines())
    text = text.replace("[Settings]", "[Settings]\nCheckAtStart=0" + extra, 1)
    path = os.path.join(folder, "Quillmere.cfg")
    with open(path, "w", encoding="latin-1") as f:
        f.write(text)
    return path


def read(path, drop):
    with open(path, encoding="latin-1") as f:
        return [l for l in f.read().splitlines() if not drop(l)]


def main():
    shots = sys.argv[1] if len(sys.argv) > 1 else None
    work = tempfile.mkdtemp(prefix="qm-reduce-xvfb-")
    out = shots or work
    os.makedirs(out, exist_ok=True)
    frames = [os.path.join(SAMPLES, f"sample-{k}.fits") for k in (1, 2, 3)]

    # The reference: the harness with the same answers.
    ref = os.path.join(work, "ref")
    ref_cfg = write_config(ref)
    answers = os.path.join(work, "answers.txt")
    with open(answers, "w") as f:
        f.write(f"position default\nverify accept\nverify accept {DESIGNATION}\nposition default\n")
    run = subprocess.run([os.path.join(BIN, "qmtool"), "reduce", "--cfg", ref_cfg, "--movers", "--answers",
                          answers, *frames], capture_output=True, text=True, encoding="latin-1", check=True)
    # "Verify Object 2/2 (...): ? " : the designation shown, empty for none.
    shown = [line.rsplit(" ", 1)[1] for line in run.stderr.splitlines() if line.startswith("Verify Object")]
    shutil.copy(os.path.join(ref, "MPCReport.txt"), os.path.join(work, "first-report.txt"))
    with open(answers, "w") as f:
        f.write("position default\n")
    subprocess.run([os.path.join(BIN, "qmtool"), "reduce", "--cfg", ref_cfg, *frames], check=True,
                   capture_output=True)

    # The program's configuration is the session's, its output folder the session's folder.
    with Session(shots) as session:
        desk = session.work
        write_config(desk)
        program = None
        try:
            def names():
                return [n for _, n in tree("Quillmere")]

            def focus(title):
                def focused():
                    return subprocess.run(["xdotool", "search", "--name", title, "windowfocus", "--sync"],
                                          env=session.env, capture_output=True, timeout=10).returncode == 0
                wait_for(focused, f"'{title}' to take the focus")

            def start(*files):
                p = subprocess.Popen([os.path.join(BIN, "quillmere"), *files], cwd=work, env=session.env,
                                     stderr=subprocess.DEVNULL)
                focus("^Quillmere for Windows$")
                return p

            program = start(*frames)
            wait_for(lambda: all(f"Image - sample-{i}.fits" in names() for i in (1, 2, 3)), "the series")
            time.sleep(1)
            session.xdotool("key", "ctrl+m")
            wait_for(lambda: "Coordinates" in names(), "the Coordinates dialog")
            focus("^Coordinates$")
            time.sleep(0.5)
            session.screenshot(os.path.join(out, "coordinates-xvfb.png"))
            session.xdotool("key", "Return")
            for n, designation in enumerate(shown, 1):
                title = f"^Verify Object {n}/{len(shown)} "
                wait_for(lambda: any(x.startswith(f"Verify Object {n}/") for x in names()), f"verify window {n}",
                         timeout=60)
                focus(title)
                time.sleep(1)
                if n == 1:
                    session.screenshot(os.path.join(out, "verify-xvfb.png"))
                if designation in ("", "?"):
                    session.xdotool("type", DESIGNATION)
                session.xdotool("key", "alt+a")
                wait_for(lambda: not any(x.startswith(f"Verify Object {n}/") for x in names()), f"verify {n} to close")
            ack = lambda l: l.startswith("ACK ")  # noqa: E731
            timed = lambda l: re.match(r"\d\d:\d\d:\d\d - ", l) is not None  # noqa: E731
            first = read(os.path.join(work, "first-report.txt"), ack)
            wait_for(lambda: read(os.path.join(desk, "MPCReport.txt"), ack) == first, "the report of Ctrl+M", timeout=60,
                     show=lambda: "\n".join(read(os.path.join(desk, "MPCReport.txt"), ack)))
            time.sleep(1)
            session.screenshot(os.path.join(out, "reduced.png"))
            focus("^Quillmere for Windows$")
            session.xdotool("key", "ctrl+a")
            wait_for(lambda: "Coordinates" in names(), "the Coordinates dialog again")
            focus("^Coordinates$")
            session.xdotool("key", "Return")
            wait_for(lambda: "Coordinates" not in names(), "the second reduction to start")

            want_report = read(os.path.join(ref, "MPCReport.txt"), ack)
            want_log = read(os.path.join(ref, "Quillmere.log"), timed)

            def same():
                return (read(os.path.join(desk, "MPCReport.txt"), ack) == want_report
                        and read(os.path.join(desk, "Quillmere.log"), timed) == want_log)

            wait_for(same, "the desktop's report and log to equal the harness's", timeout=60,
                     show=lambda: "\n".join(read(os.path.join(desk, "MPCReport.txt"), ack)))
            focus("^Quillmere for Windows$")
            session.xdotool("key", "alt+F4")
            program.wait(timeout=20)
            print("Ctrl+M and Ctrl+A: report and log as the harness writes them")

            # A 4096 x 4096 frame (sample 1 in its middle) reduced and shown at 25 % with markings.
            import numpy as np
            from astropy.io import fits
            with fits.open(frames[0]) as hdul:
                data = hdul[0].data
                # The sky and its noise around the frame, so that the display range fits the whole.
                sky = np.random.default_rng(1).normal(np.median(data), np.std(data[data < np.percentile(data, 90)]),
                                                      (4096, 4096))
                big = np.clip(sky, 0, 65535).astype(np.uint16)
                big[1536:2560, 1536:2560] = data
                fits.PrimaryHDU(big, header=hdul[0].header).writeto(os.path.join(work, "big.fits"))
            program = start(os.path.join(work, "big.fits"))
            wait_for(lambda: "Image - big.fits [25%]" in names(), "the big frame at 25 %")
            session.xdotool("key", "ctrl+a")
            wait_for(lambda: "Coordinates" in names(), "the Coordinates dialog for the big frame")
            focus("^Coordinates$")
            session.xdotool("key", "Return")
            ends = lambda: sum(1 for l in read(os.path.join(desk, "Quillmere.log"), lambda l: False)  # noqa: E731
                               if l.endswith(" - End"))
            wait_for(lambda: ends() == 3, "the big frame's reduction to end", timeout=60)
            time.sleep(1)
            session.screenshot(os.path.join(out, "frame-25-marked.png"))
            focus("^Quillmere for Windows$")
            session.xdotool("key", "alt+F4")
            program.wait(timeout=20)
            print("4096 x 4096 frame reduced and marked at 25 %: ok")
            if shots is None:
                shutil.rmtree(work, ignore_errors=True)
            else:
                print("screenshots in", out)
        finally:
            if program is not None and program.poll() is None:
                program.kill()


if __name__ == "__main__":
    main()
