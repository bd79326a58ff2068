"""The camera field as drawn by fwtool render on a black image (PIL reads the pixels): the pop-up's
entries from the user's and the bundle's folders, sensor corners where the placing formulas put
them (computed here in float32, as the browser computes), the guide chip as a hole in the fill,
the angle arrow's threshold and the arc's direction, the side labels by their digits, and nothing
drawn without a focal length or field width."""
import os
import plistlib
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
from overlay_fields import REAL, SIZE, fwtool, work  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../../kit/tests"))
from fwtool_check import expect, finish, keys  # noqa: E402

BLACK = os.path.join(work, "black.png")
Image.new("RGB", (SIZE, SIZE)).save(BLACK)
USER = os.path.join(work, "Cameras")
os.makedirs(os.path.join(USER, "sub"))
DEFAULT = "SBIG ST-2000XM TC237"
BUNDLE = {DEFAULT, "APS-C 6000x4000", "KAF-8300 OAG 2 inch"}
CAMERA_ONLY = ["Show Labels BOOL=0", "Show Grid BOOL=0", "Camera Stroke Color=1,0,0,1"]


def camera(name, labels="0000", **more):
    d = {"Sensor size width": 10.0, "Sensor size height": 6.0, "Sensor origin x": -5.0, "Sensor origin y": -3.0,
         "Sensor width pixels": 1000, "Sensor height pixels": 600, "Sensor labels": labels,
         "Angle label radius": 9.0, **more}
    with open(os.path.join(USER, name), "wb") as f:
        plistlib.dump(d, f)


camera(DEFAULT + ".xml")                      # hides the bundle's camera of that name
camera("sub/Nested.xml")
camera("Foo.plist")                           # listed, but drawing looks for Foo.xml
open(os.path.join(USER, "junk.xml"), "w").write("not a property list")


def render(*settings, factor="1", cameras=USER):
    out = os.path.join(work, "camera.png")
    args = ["render", "--header", REAL, "--image", BLACK, "--out", out, "--device-factor", factor]
    if cameras:
        args += ["--cameras", cameras]
    for s in CAMERA_ONLY + list(settings):
        args += ["--set", s]
    done = fwtool(*args)
    return np.asarray(Image.open(out).convert("RGB")).astype(int), keys(done.stdout), done.stderr


def red(img, x, y, reach=1):
    c, r = int(round(x)), SIZE - 1 - int(round(y))
    return img[max(0, r - reach):r + reach + 1, max(0, c - reach):c + reach + 1, 0].max(initial=0)


def count(img, x0, x1, y0, y1):
    return int((img[SIZE - int(y1):SIZE - int(y0), int(x0):int(x1), 0] > 100).sum())


# The pop-up: the user's cameras, one separator, then the bundle's that are not hidden.
_, out, _ = render()
menu = out["cameras"].split("|")
expect(menu.count("") == 1, f"one separator: {menu}")
user, bundle = menu[:menu.index("")], menu[menu.index("") + 1:]
expect(set(user) == {DEFAULT, "sub/Nested", "Foo"} and set(bundle) == BUNDLE - {DEFAULT}, f"entries {menu}")
_, out, _ = render(cameras=None)
expect(set(out["cameras"].split("|")) == BUNDLE, f"bundle only, no separator: {out['cameras']}")

# Placing: corners at P + rotate(T)(s x corner), the optical axis moved by the offsets.
angle_correction = float(keys(fwtool("plate", REAL, "--size", SIZE, SIZE).stdout)["angle_correction_deg"])
f32 = np.float32
for A, R, H, V, F, corrected in ((30, 10, 3, -2, 2000, True), (0, 0, 0, 0, 2500, False), (-75, 5, -4, 6, 3000, True)):
    img, _, _ = render(f"Camera Angle={A}", f"Camera Reference Angle={R}", f"Camera Horz Offset={H}",
                       f"Camera Vert Offset={V}", f"Camera Focal Length mm={F}",
                       f"Camera Angle Correction BOOL={int(corrected)}", "Camera Fill Color=0,0,0,0")
    C = f32(-angle_correction) if corrected else f32(0)
    m = f32(10800 / np.pi) / f32(F)
    k = f32(SIZE) / f32(60)
    s = m * k
    T = np.radians(f32(A) + f32(R) - C)
    P = np.array([SIZE / 2 + k * H, SIZE / 2 + k * V])
    rot = np.array([[np.cos(T), -np.sin(T)], [np.sin(T), np.cos(T)]])
    for corner in ((-5, -3), (5, -3), (5, 3), (-5, 3)):
        x, y = P + rot @ (s * np.array(corner))
        expect(red(img, x, y) > 150, f"A={A} R={R}: corner {corner} not at {x:.1f},{y:.1f}")
    x, y = P + rot @ (s * np.array((2.5, 1.5)))
    expect(red(img, x, y, 2) == 0, f"A={A}: something inside the sensor")

# The guide chip and the sensor are holes in the circle's even-odd fill.
img, _, _ = render("Camera ID=KAF-8300 OAG 2 inch", "Camera Fill Color=0,0,1,1", "Camera Angle Correction BOOL=0")
s = float(np.float32(10800 / np.pi) / np.float32(2500) * np.float32(SIZE / 60))
for name, (x, y), filled in (("ring", (0, -10), True), ("guider", (1.2, 9.0), False), ("sensor", (3, -3), False),
                              ("outside", (0, -13.5), False)):
    c, r = int(SIZE / 2 + s * x), SIZE - 1 - int(SIZE / 2 + s * y)
    expect((img[r, c, 2] > 200) == filled, f"fill at the {name}: {img[r, c]}")

# Nothing without a focal length or a field width; an entry without an .xml file draws no outline.
for setting in ("Camera Focal Length mm=0", "DSS Image Width arcmin=0"):
    img, _, _ = render(setting)
    expect(img.max() == 0, f"{setting}: something was drawn")
img, _, err = render("Camera ID=Foo", "Camera Fill Color=0,0,1,1")
expect("Camera Path not found." in err, f"Foo: {err}")
expect(not ((img[:, :, 2] > 200) & (img[:, :, 0] < 50)).any(), "Foo: an outline was filled")

# The arrow head on the camera tick from |A| > 2; the arc always spans A the short way.
L, F = 9.0, 2500
wedge = {}
for A in (2.0, 2.1, -2.1):
    img, _, _ = render(f"Camera Angle={A}", "Camera Angle Correction BOOL=0", factor="4")
    theta = np.radians(90 + A)
    hits = 0
    for radius in np.arange((L + 0.15) * s - 16, (L + 0.15) * s - 3):
        for side in np.arange(-5, 5.5, 0.5):
            x = SIZE / 2 + radius * np.cos(theta) - side * np.sin(theta)
            y = SIZE / 2 + radius * np.sin(theta) + side * np.cos(theta)
            hits += img[SIZE - 1 - int(y), int(x), 0] > 100
    wedge[A] = hits
print("arrow wedge", wedge)
expect(wedge[2.1] > wedge[2.0] * 1.5 and wedge[-2.1] > wedge[2.0] * 1.5, f"arrow head pixels {wedge}")
for A in (20, -20):
    img, _, _ = render(f"Camera Angle={A}", "Camera Angle Correction BOOL=0")
    r = (L - 0.35) * s
    on, off = np.radians(90 + 0.8 * A), np.radians(90 - 0.8 * A)
    expect(red(img, SIZE / 2 + r * np.cos(on), SIZE / 2 + r * np.sin(on)) > 100 and
           red(img, SIZE / 2 + r * np.cos(off), SIZE / 2 + r * np.sin(off), 0) < 100, f"arc for A={A}")

# Side labels and arrows by digit (top, left, bottom, right); short texts read missing digits as 0,
# numbers their digits padded to four.
for labels, sides in (("1240", (1, 1, 1, 0)), ("12", (1, 1, 0, 0)), (40, (0, 0, 1, 0)), ("0009", (0, 0, 0, 1))):
    camera("Lab.xml", labels=labels)
    img, _, _ = render("Camera ID=Lab", "Camera Angle Correction BOOL=0", "Camera Fill Color=0,0,0,0")
    c = SIZE / 2
    got = (count(img, c - 5 * s, c + 5 * s, c + 3 * s + 4, c + 3 * s + 30),
           count(img, c - 5 * s - 30, c - 5 * s - 4, c - 3 * s, c + 3 * s),
           count(img, c - 5 * s, c + 5 * s, c - 3 * s - 30, c - 3 * s - 4),
           count(img, c + 5 * s + 4, c + 5 * s + 30, c - 3 * s, c + 3 * s))
    expect(tuple(int(n > 20) for n in got) == sides, f"labels {labels!r}: pixels by side {got}")
finish()
