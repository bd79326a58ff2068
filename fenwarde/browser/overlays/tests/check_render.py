"""The overlays as drawn: fwtool render on a black image, pixels read with PIL. Each kind's marker
in its colour at its predicted centre, labels on their side, opacity by magnitude, 9-point text at
small device factors, nothing with labels or grid off, and the grid's two line widths."""
import os
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(__file__))
from overlay_fields import REAL, SIZE, converted_stars, fwtool, moved, table, work  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../../kit/tests"))
from fwtool_check import expect, finish  # noqa: E402

BLACK = os.path.join(work, "black.png")
Image.new("RGB", (SIZE, SIZE)).save(BLACK)
CLEAR = "0,0,0,0"
ONLY_LABELS = ["Show Grid BOOL=0", "Camera Overlay BOOL=0"]
COLOURS = {"NGCs": (0, "NGC Label Color=1,0,0,1"), "Messiers": (1, "Messier Label Color=0,1,0,1"),
           "ICs": (2, "IC Label Color=0,0,1,1")}
RADIUS = {"NGCs": 11, "Messiers": 12, "ICs": 10}


def render(header, *settings, extra=(), factor="1"):
    out = os.path.join(work, "render.png")
    args = ["render", "--header", header, "--image", BLACK, "--out", out, "--device-factor", factor, *extra]
    for s in settings:
        args += ["--set", s]
    fwtool(*args)
    return np.asarray(Image.open(out).convert("RGBA")).astype(int)


def centre(row, factor=1.0):  # the marker centre P in view units (y up), zoom 1
    return np.floor(float(row["x"])) + 0.5, np.floor(float(row["y"])) + 0.5


def peak(img, x, y, channel, reach=1):
    """Brightest value of a channel around the view point (x, y) [y up]."""
    c, r = int(x), SIZE - 1 - int(y)
    return img[max(0, r - reach):r + reach + 1, max(0, c - reach):c + reach + 1, channel].max(initial=0)


def box(img, channel, x0, x1, y0, y1):
    """Pixels brighter than 100 in a channel inside a view box [y up]."""
    cols = slice(max(0, int(x0)), max(0, int(x1)))
    rows = slice(max(0, SIZE - int(y1)), max(0, SIZE - int(y0)))
    return int((img[rows, cols, channel] > 100).sum())


pleiades, _ = moved("pleiades", 56.75, 24.1)
virgo, _ = moved("virgo", 186.45, 12.95)
stars = converted_stars()
dso_settings = ONLY_LABELS + [c[1] for c in COLOURS.values()] + ["Star Label Color=" + CLEAR]

# Markers at their centres in their colours, labels on their kind's side.
checked = set()
for header in (pleiades, virgo):
    img = render(header, *dso_settings)
    rows = table("dsos", header, "--size", SIZE, SIZE)
    for row in rows:
        px, py = centre(row)
        crowded = any(o is not row and abs(float(o["x"]) - px) < 60 and abs(float(o["y"]) - py) < 60 for o in rows)
        if crowded or not (60 < px < SIZE - 80 and 60 < py < SIZE - 60):
            continue
        kind = row["list"]
        channel = COLOURS[kind][0]
        angle = 45 if kind == "Messiers" else 0  # a point on the circle that no tick covers
        cx, cy = px + RADIUS[kind] * np.cos(np.radians(angle)), py + RADIUS[kind] * np.sin(np.radians(angle))
        others = [c for c in range(3) if c != channel]
        expect(peak(img, cx, cy, channel) > 200 and max(peak(img, cx, cy, c) for c in others) < 60,
               f"{row['name']}: circle colour {img[SIZE - 1 - int(cy), int(cx)]}")
        above = box(img, channel, px + 20, px + 60, py + 8, py + 30)
        level = box(img, channel, px + 20, px + 60, py + 3, py + 12)
        below = box(img, channel, px + 20, px + 60, py - 30, py - 8)
        side = {"NGCs": below > 10 and above == 0, "ICs": above > 10 and below == 0, "Messiers": level > 10}[kind]
        expect(side, f"{row['name']}: label above {above}, level {level}, below {below}")
        checked.add(kind)
expect(checked == set(COLOURS), f"kinds checked: {checked}")

# Opacity by magnitude: 1.0 at 6 or brighter, 0.3 at 15 or fainter (IC 349: unknown, 99).
img = render(pleiades, *dso_settings, "Opacity Using Magnitude=1")
ic349 = next(r for r in table("dsos", pleiades, "--size", SIZE, SIZE) if r["name"] == "IC0349")
px, py = centre(ic349)
expect(abs(peak(img, px + 10, py, 2) - 0.3 * 255) <= 3, f"IC 349 at 99: {peak(img, px + 10, py, 2)}")
m45 = next(r for r in table("dsos", pleiades, "--size", SIZE, SIZE) if r["name"] == "M045")
px, py = centre(m45)
expect(peak(img, px + 12 * 0.7071, py + 12 * 0.7071, 1) >= 250, "M 45 at 1.6 is drawn at full opacity")

# Device factor 0.5: markers shrink by half, the text stays at 9 points (its width does not
# shrink: the underline ends at 18f + the label's width).
def underline_end(img, row, factor):
    px, py = centre(row)
    y = py + 18 * factor
    x = px + 18 * factor
    while x < SIZE - 1 and peak(img, x + 1, y, 2, reach=0) > 100:
        x += 1
    return x - px


ends = {}
for factor in ("0.5", "0.25"):
    img = render(pleiades, *dso_settings, factor=factor)
    ends[factor] = underline_end(img, ic349, float(factor))
    px, py = centre(ic349)
    r = 10 * float(factor)
    expect(peak(img, px + r, py, 2) > 200 and peak(img, px + 10 + 3, py, 2, reach=0) < 60, f"IC marker at {factor}")
expect(abs(ends["0.5"] - ends["0.25"] - 4.5) <= 1.5, f"label widths at 0.5 and 0.25: {ends}")

# Stars: opacity (15 - m) / 9 from 0 to 1 when fading; a star without VT (20.0) is invisible.
star_settings = ONLY_LABELS + ["Star Label Color=1,1,0,1", "Opacity Using Magnitude=1"] + \
    [c[1].split("=")[0] + "=" + CLEAR for c in COLOURS.values()]
faint = bright = 0
for header in (pleiades, virgo, REAL, moved("zero", 0.05, 20.0)[0], moved("pole", 30.0, 89.0)[0]):
    img = render(header, *star_settings, extra=["--dir", stars])
    rows = table("stars", header, "--size", SIZE, SIZE, "--dir", stars)
    for row in rows:
        px, py = centre(row)
        near = [o for o in rows if o is not row and abs(float(o["x"]) - px) < 40 and abs(float(o["y"]) - py) < 40]
        if near or not (40 < px < SIZE - 40 and 40 < py < SIZE - 40):
            continue
        m = float(row["magnitude"])
        want = min(1, max(0, (15 - m) / 9)) * 255
        got = peak(img, px - 5, py, 0)
        expect(abs(got - want) <= 4, f"{row['name']} at {m}: {got}, {want:.0f} expected")
        faint += m >= 15
        bright += m < 15
expect(faint > 0 and bright > 3, f"stars checked: {bright} visible, {faint} at 20.0")

# Nothing with labels and grid off; the grid alone with labels off.
for settings, name in ((["Show Labels BOOL=0"] + ONLY_LABELS, "everything off"),):
    img = render(pleiades, *settings, extra=["--dir", stars])
    expect(img[:, :, :3].max() == 0, f"{name}: something was drawn")
img = render(pleiades, "Show Labels BOOL=0", "Camera Overlay BOOL=0", "Grid Color=1,0,0,1",
             extra=["--grid-minor", "8", "--grid-major", "2"])
expect(img[:, :, 1:3].max() == 0 and img[:, :, 0].max() > 200, "the grid alone, in its colour")

# The fine path at LineWidth (4 at 100 %), the coarse one at half: runs across near-vertical lines.
runs = []
for r in range(100, 900, 50):
    line = img[r, :, 0] > 127
    edges = np.flatnonzero(np.diff(line.astype(int)))
    runs += [b - a for a, b in zip(edges[::2], edges[1::2]) if b - a < 8]
expect({2, 4} <= set(runs) and set(runs) <= {1, 2, 3, 4, 5}, f"grid line widths {sorted(set(runs))}")
finish()
