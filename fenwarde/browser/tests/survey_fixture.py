"""Shared by the browser's checks: the sample survey files, the loopback survey server and fwtool
survey runs with private settings."""
import os
import plistlib
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../kit/tests"))
from fwtool_check import BIN, SOURCE, fwtool, keys, scratch  # noqa: E402,F401

SAMPLE = os.path.join(SOURCE, "samples", "fenwarde")
HEADER = os.path.join(SAMPLE, "dss.hdr")
GIF = os.path.join(SAMPLE, "dss.gif")
SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dss_server.py")


class SurveyServer:
    """The test server on a free port; `requests()` gives the logged request lines."""

    def __init__(self, header=HEADER, image=GIF, header_modes="ok", image_modes="ok"):
        self.log = os.path.join(scratch(), "requests.log")
        self.process = subprocess.Popen(
            ["/usr/bin/python3", SERVER, "--header", header, "--image", image, "--log", self.log,
             "--header-modes", header_modes, "--image-modes", image_modes],
            stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline())
        self.address = f"127.0.0.1:{self.port}"

    def lines(self):
        with open(self.log) as f:
            return f.read().splitlines()

    def requests(self):
        return [line.split(" ")[1] for line in self.lines() if line.startswith("GET ")]

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


def survey(server, *args, config=None, timeout_s="2", extra_env=None):
    """fwtool survey with its own settings folder; the output's keys."""
    env = dict(os.environ, XDG_CONFIG_HOME=config or scratch(), FENWARDE_TEST_TIMEOUT_S=timeout_s)
    env.update(extra_env or {})
    done = subprocess.run([os.path.join(BIN, "fwtool"), "survey", "--server", server, *args],
                          capture_output=True, text=True, env=env, timeout=600)
    if done.returncode != 0:
        raise AssertionError(f"fwtool survey failed: {done.stderr}")
    return keys(done.stdout)


def catalogue_line(designation):
    """The catalogue line of a designation, from the resource the program carries."""
    with open(os.path.join(SOURCE, "fenwarde/browser/resources/arrayTable.xml"), "rb") as f:
        for line in plistlib.load(f):
            if line.strip().startswith(designation + ":"):
                return line
    raise KeyError(designation)
