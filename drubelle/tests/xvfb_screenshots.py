#!/usr/bin/python3
"""Runs the real program under Xvfb on the sample list, drives it from the keyboard with xdotool
and keeps two screenshots of the display in drubelle/tests/screenshots/:
  year0.png      RA 4 range 2, Dec 10 range 20, magnitude 6.5, after Load
  trail100k.png  the same after Run with Trail: 10 steps of 10000 years (0.2 s each)

usage: drubelle/tests/xvfb_screenshots.py  (after a build; needs xvfb and xdotool)
A manual check, not part of ctest: the window manager-less display makes the pictures depend
on timing only through the 0.2 s steps, which the script waits out generously."""
import ctypes
import os
import struct
import subprocess
import sys
import time
import zlib

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "../.."))
OUT = os.path.join(TOP, "drubelle/tests/screenshots")
DISPLAY = ":87"
WIDTH, HEIGHT = 820, 500


def screenshot(path):
    """The root window through Xlib's XGetImage, written as an RGB PNG."""
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.c_void_p
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XGetPixel.restype = ctypes.c_ulong
    x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    display = x11.XOpenDisplay(DISPLAY.encode())
    image = x11.XGetImage(display, x11.XDefaultRootWindow(display), 0, 0, WIDTH, HEIGHT,
                          0xFFFFFFFF, 2)  # ZPixmap
    rows = []
    for y in range(HEIGHT):
        row = bytearray(b"\0")
        for x in range(WIDTH):
            p = x11.XGetPixel(image, x, y)
            row += bytes(((p >> 16) & 255, (p >> 8) & 255, p & 255))
        rows.append(bytes(row))
    x11.XCloseDisplay(display)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, env=dict(os.environ, DISPLAY=DISPLAY))


def main():
    os.makedirs(OUT, exist_ok=True)
    xvfb = subprocess.Popen(["Xvfb", DISPLAY, "-screen", "0", f"{WIDTH}x{HEIGHT}x24", "-nolisten", "tcp"])
    env = dict(os.environ, DISPLAY=DISPLAY, QT_QPA_PLATFORM="xcb")
    program = None
    try:
        time.sleep(1.5)
        program = subprocess.Popen([os.path.join(TOP, "build/bin/drubelle")],
                                   cwd=os.path.join(TOP, "samples/drubelle"), env=env)
        time.sleep(3)
        xdotool("search", "--sync", "--name", "^Drubelle$", "windowfocus", "--sync")
        # Tab order: RA, Range, Dec, Range, Magnitude (6.5), Increment, Steps, Time steps,
        # Past/Future, Trail.
        for text in ["4", "2", "10", "20", None, "10000", "10", "0.2"]:
            if text:
                xdotool("type", "--delay", "50", text)
            xdotool("key", "Tab")
        xdotool("key", "alt+l")
        time.sleep(1.5)
        screenshot(os.path.join(OUT, "year0.png"))
        xdotool("key", "Tab", "space")  # from Future to Trail: ticked
        xdotool("key", "alt+r")
        time.sleep(6)
        screenshot(os.path.join(OUT, "trail100k.png"))
    finally:
        if program:
            program.terminate()
            program.wait()
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())
