"""Each build used as a new user would: on an X server (Xvfb), inside a network namespace of its
own with the fake controller on port 80, xdotool types 127.0.0.1 into the four edits and presses
Enter, then Enter on the "OK" box. The controller must get both requests byte for byte and the
program must end with status 0. Exits 77 (skipped) where namespaces or Xvfb are not available.

usage: check_desktop.py BIN_DIR MODEL:FIRMWARE:STAND_IN MODEL:FIRMWARE:STAND_IN
"""
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_uptool import check_upload  # noqa: E402
from fake_controller import MODEL_REQUEST, FakeController  # noqa: E402

SKIP = 77
CAPTIONS = {"pevrick": "Update Pevrick", "pevrick-s": "Update Pevrick-s"}


def xdotool(display, *args):
    out = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30,
                         env=dict(os.environ, DISPLAY=display))
    assert out.returncode == 0, (args, out.stderr)
    return out.stdout.strip()


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    assert number, "Xvfb did not start"
    return xvfb, ":" + number


def run_build(bin_dir, display, model, firmware, stand_in):
    with FakeController(model, port=80) as fake:
        env = dict(os.environ, DISPLAY=display, LANG="C.UTF-8")
        env.pop("QT_QPA_PLATFORM", None)
        program = subprocess.Popen([os.path.join(bin_dir, "update-" + model)], env=env)
        try:
            caption = CAPTIONS[model] + (" (test image)" if stand_in else "")
            window = xdotool(display, "search", "--sync", "--onlyvisible", "--name",
                             "^" + re.escape(caption) + "$").splitlines()[0]
            assert xdotool(display, "getwindowname", window) == caption
            xdotool(display, "windowfocus", "--sync", window)
            time.sleep(0.3)
            for i, octet in enumerate(["127", "0", "0", "1"]):
                if i:
                    xdotool(display, "key", "Tab")
                xdotool(display, "type", "--delay", "50", octet)
            xdotool(display, "key", "Return")
            box = xdotool(display, "search", "--sync", "--onlyvisible", "--name", "^OK$")
            xdotool(display, "windowfocus", "--sync", box.splitlines()[0])
            time.sleep(0.3)
            xdotool(display, "key", "Return")
            assert program.wait(timeout=60) == 0
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
    received = [data for _, data in fake.connections]
    assert len(received) == 2, [len(r) for r in received]
    assert received[0] == MODEL_REQUEST, received[0]
    check_upload(received[1], firmware, model, stand_in)
    print("ok:", model)


def main():
    if os.environ.get("UPDATE_IN_NAMESPACE") != "1":
        if not shutil.which("unshare") or not shutil.which("Xvfb") or not shutil.which("xdotool"):
            return SKIP
        if subprocess.run(["unshare", "-rn", "true"], capture_output=True).returncode != 0:
            return SKIP
        return subprocess.run(["unshare", "-rn", sys.executable, *sys.argv],
                              env=dict(os.environ, UPDATE_IN_NAMESPACE="1")).returncode
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    bin_dir = sys.argv[1]
    xvfb, display = start_xvfb()
    try:
        for entry in sys.argv[2:]:
            model, path, stand_in = entry.rsplit(":", 2)
            with open(path, "rb") as f:
                run_build(bin_dir, display, model, f.read(), stand_in == "1")
    finally:
        xvfb.terminate()
        xvfb.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
