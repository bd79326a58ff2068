"""fwtool snap-live and nightvision on a real X server (Xvfb): snapped positions as xwininfo
reports them, the night-vision fade through the fake tables, restoring at quit and on SIGTERM,
and the red filter in screenshots (ImageMagick's import and compare)."""
import os
import re
import signal
import subprocess
import sys
import tempfile

FWTOOL = os.path.join(os.environ["SKY_BIN_DIR"], "fwtool")
failures = []


def expect(name, got, want):
    if got != want:
        failures.append(f"{name}: got {got!r}, want {want!r}")


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    assert number, "Xvfb did not start"
    return xvfb, ":" + number


def environment(display, **extra):
    env = dict(os.environ, DISPLAY=display, **extra)
    env.pop("QT_QPA_PLATFORM", None)
    return env


def key_values(text):
    return dict(line.split("=", 1) for line in text.splitlines() if "=" in line)


def snap_live(display, *args):
    """Runs snap-live; returns (fwtool's frame, xwininfo's x, y, w, h) while the window is held."""
    program = subprocess.Popen([FWTOOL, "snap-live", *args, "--hold", "3000"], env=environment(display),
                               stdout=subprocess.PIPE, text=True)
    try:
        line = program.stdout.readline().strip()
        info = subprocess.run(["xwininfo", "-name", "fwtool snap"], capture_output=True, text=True,
                              env=environment(display), timeout=20).stdout
        get = lambda key: int(re.search(rf"{key}:\s+(-?\d+)", info).group(1))
        return line, (get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"), get("Height"))
    finally:
        program.kill()
        program.wait()


def check_snap_live(display):
    # The main window is 320 x 200; the panel stands at 600,300 (200 x 200, y down).
    panel = ["--panel", "600,300,200,200"]
    expect("flush with the screen's left edge", snap_live(display, "--move", "-20,400", *panel)[1][:2], (0, 400))
    expect("flush with the screen's bottom", snap_live(display, "--move", "100,820", *panel)[1][:2], (100, 824))
    # Right edge 5 left of the panel: one pixel apart. Top 5 below the panel's top: aligned with it.
    expect("beside a panel, aligned with its top", snap_live(display, "--move", "275,305", *panel)[1][:2],
           (279, 300))
    frame, (x, y, w, h) = snap_live(display, "--move", "275,305", *panel, "--depth", "260")
    expect("depth keeps the top edge", (x, y, w, h), (279, 300, 320, 260))
    expect("frame as printed", frame, "frame=279,300,320,260")


def night(display, *args, backend="fake", signal_after=None):
    program = subprocess.Popen([FWTOOL, "nightvision", "--backend", backend, *args], env=environment(display),
                               stdout=subprocess.PIPE, text=True)
    lines = []
    for line in program.stdout:
        lines.append(line.strip())
        if signal_after and line.startswith(signal_after):
            program.send_signal(signal.SIGTERM)
            signal_after = None
    program.wait(timeout=60)
    return lines, program.returncode


def ticks(lines):
    return [tuple(float(v) for v in l.split("=", 1)[1].split(",")) for l in lines if l.startswith("tick.")]


def saved(i, gamma=2.2):
    return (i / 255) ** (1 / gamma)


def check_fade(display):
    with tempfile.TemporaryDirectory() as tmp:
        table = os.path.join(tmp, "table.csv")
        lines, rc = night(display, "--fake-gamma", "1.8", "--toggle-at", "100", "--run", "1800", "--table-out", table)
        values = key_values("\n".join(lines))
        expect("fade exit", rc, 0)
        expect("backend", values.get("backend"), "fake")
        expect("menu follows", values.get("menu_checked.1"), "1")
        got = ticks(lines)
        expect("41 ticks down", [int(t[0]) for t in got], list(range(40, -1, -1)))
        if not all(abs(t[2] - t[0] / 40) < 1e-6 and abs(t[3] - t[0] / 40) < 1e-6 and t[1] == 1 for t in got):
            failures.append("green and blue not at factor/40 of the saved tables")
        expect("night mode at the end", (values.get("night_mode"), values.get("factor")), ("1", "0"))
        rows = [r.split(",") for r in open(table).read().splitlines()[1:]]
        if not all(abs(float(r[1]) - saved(int(r[0]), 1.8)) < 1e-6 and float(r[2]) == 0 and float(r[3]) == 0
                   for r in rows):
            failures.append("after the fade: red not the saved red, or green and blue not zero")
        expect("restore written last", lines[-1], "restore=1.000000000,1.000000000,1.000000000")
        print("fade: elapsed_ms for 41 ticks =", values.get("elapsed_ms"))

        # Off in the middle of the fade-down: from zero back up to the saved tables.
        lines, _ = night(display, "--toggle-at", "100", "--toggle-at", "400", "--run", "2200", "--table-out", table)
        values = key_values("\n".join(lines))
        after_off = [t for t in ticks(lines)][-41:]
        expect("restart at zero", int(after_off[0][0]), 0)
        expect("menu off at once", values.get("menu_checked.2"), "0")
        rows = [r.split(",") for r in open(table).read().splitlines()[1:]]
        if not all(abs(float(r[c]) - saved(int(r[0]))) < 1e-6 for r in rows for c in (1, 2, 3)):
            failures.append("after switching off: tables not back at the saved ones")

    # SIGTERM with the mode on: the saved tables are written back last.
    lines, rc = night(display, "--toggle-at", "100", "--run", "60000", signal_after="tick.41")
    expect("SIGTERM restores last", lines[-1], "restore=1.000000000,1.000000000,1.000000000")


def screenshot(display, path):
    subprocess.run(["import", "-window", "root", path], env=environment(display), check=True, timeout=30)


def channel_max(path, geometry, channel):
    out = subprocess.run(["convert", path, "-crop", geometry, "+repage", "-channel", channel, "-separate",
                          "-format", "%[max]", "info:"], capture_output=True, text=True, check=True).stdout
    return float(out)


def check_filter(display):
    with tempfile.TemporaryDirectory() as tmp:
        before, during, after = (os.path.join(tmp, n + ".png") for n in ("before", "during", "after"))
        program = subprocess.Popen([FWTOOL, "nightvision", "--backend", "filter", "--toggle-at", "1000",
                                    "--toggle-at", "4000", "--run", "2600", "--hold", "4000"],
                                   env=environment(display), stdout=subprocess.PIPE, text=True)
        geometry = None
        for line in program.stdout:
            if line.startswith("backend="):
                expect("filter backend", line.strip(), "backend=filter")
                subprocess.run(["sleep", "0.5"])
                screenshot(display, before)
            elif line.startswith("window="):
                x, y, w, h = line.strip().split("=")[1].split(",")
                geometry = f"{w}x{h}+{x}+{y}"
                screenshot(display, during)
            elif line.startswith("tick.") and line.split("=")[1].startswith("40,") and geometry:
                subprocess.run(["sleep", "0.3"])
                screenshot(display, after)
        program.wait(timeout=30)
        expect("green while red", channel_max(during, geometry, "G"), 0.0)
        expect("blue while red", channel_max(during, geometry, "B"), 0.0)
        expect("red unchanged", channel_max(during, geometry, "R"), channel_max(before, geometry, "R"))
        diff = subprocess.run(["compare", "-metric", "AE", before, after, "null:"], capture_output=True, text=True)
        expect("switched off: the picture as before", diff.stderr.strip(), "0")


xvfb, display = start_xvfb()
try:
    check_snap_live(display)
    check_fade(display)
    check_filter(display)
finally:
    xvfb.terminate()
    xvfb.wait()
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("windows: snapping, fades, restores and the red filter hold under Xvfb")
