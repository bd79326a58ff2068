"""The image view through fwtool view: zoom steps, scroll positions, the render dictionary,
tools and marquee, drops, saves judged by ImageMagick, tiffinfo and plistutil, printing judged
by poppler, and grabs judged by PIL."""
import os
import resource

from PIL import Image

from fwtool_check import expect, finish, fwtool, keys, run, scratch

work = scratch()
# Debian's ImageMagick policy stops at 16384 pixels a side; the banded saves are 16800.
with open(os.path.join(work, "policy.xml"), "w") as policy:
    policy.write('<policymap><policy domain="resource" name="width" value="64KP"/>'
                 '<policy domain="resource" name="height" value="64KP"/></policymap>')
os.environ["MAGICK_CONFIGURE_PATH"] = work


def picture(name, size, pixels=None, mode="L"):
    path = os.path.join(work, name + ".png")
    im = Image.new(mode, size)
    if pixels:
        im.putdata([pixels(x, y) for y in range(size[1]) for x in range(size[0])])
    im.save(path)
    return path


small = picture("small", (100, 80), lambda x, y: (x * 7 + y * 3) % 256)
checker = picture("checker", (64, 64), lambda x, y: 255 * ((x + y) % 2))
wide = picture("wide", (400, 300), lambda x, y: 128)
large = picture("large", (1000, 800), lambda x, y: (x + y) % 256)


def view(image, *actions, viewport="800x600", extra=()):
    done = fwtool("view", image, "--viewport", viewport, "--trace", *extra, "--do", *actions)
    notes = [line[5:].split(";") for line in done.stdout.splitlines() if line.startswith("note=")]
    return keys(done.stdout), [(n[0], dict(kv.split("=", 1) for kv in n[1:])) for n in notes], done.stdout


# Zoom steps, the ends of the table, marquee fits, a bare zoom and bad values.
zoom_cases = [
    (["zoom=110", "zoom-in"], "125", "0"), (["zoom=110", "zoom-out"], "100", "0"),
    (["zoom-out"], "75", "0"), (["zoom=1600", "zoom-in"], "1600", "1"), (["zoom=1", "zoom-out"], "1", "1"),
    (["zoom=150", "zoom"], "150", "0"), (["zoom=150", "zoom=nan"], "150", "0"),
    (["fit-marquee"], "100", "1"),  # no marquee: a beep, no change
]
for actions, percent, beeps in zoom_cases:
    k, notes, _ = view(large, *actions)
    expect(k["zoom_percent"] == percent and k["beeps"] == beeps, f"{actions}: zoom {k['zoom_percent']} beeps {k['beeps']}")
k, notes, _ = view(large, "zoom=150", "zoom")
expect([n for n, _ in notes].count("TavrelViewZoomChangedNotification") == 4, "a bare zoom re-applies and posts")
# W x H = 400 x 300 in a 404 x 304 area: a marquee 400 wide fits at exactly 100 % and zooms to 75.
k, _, _ = view(large, "marquee=10,10,400,100", "fit-marquee", viewport="404x304")
expect(k["zoom_percent"] == "75", f"marquee fitting 100 % gives {k['zoom_percent']}")
k, _, _ = view(large, "marquee=0,0,400,2", "fit-marquee", viewport="6x6")  # W = 2: a fit of 0.5 %
expect(k["zoom_percent"] == "1", f"marquee fitting 0.5 % gives {k['zoom_percent']}")
for viewport in ("4x4", "1x1"):
    k, _, _ = view(large, "fit", "fit-margin", viewport=viewport)
    expect(all(v not in k["frame"] for v in ("nan", "inf")), f"fit in {viewport}: frame {k['frame']}")

# Frames are round(i x z) at every step.
odd = picture("odd", (333, 217))
steps = [1, 1.5, 2, 3, 4, 5, 6.25, 100 / 12, 10, 12.5, 100 / 6, 20, 25, 100 / 3, 50, 200 / 3, 75, 100, 125, 150,
         200, 250, 300, 350, 400, 500, 600, 700, 800, 1200, 1600]
_, notes, out = view(odd, "zoom=1", *["zoom-in"] * 30)
frames = [line for line in out.splitlines() if line.startswith("frame=")]
k = keys(out)
expect(k["frame"] == "5328,3472", f"frame at 1600 % is {k['frame']}")
for z in steps:
    k, _, _ = view(odd, f"zoom={z!r}")
    want = f"{int(333 * z / 100 + 0.5)},{int(217 * z / 100 + 0.5)}"
    expect(k["frame"] == want, f"frame at {z} % is {k['frame']}, want {want}")

# The nine positions: a 1000 x 800 image in 400 x 300 (dx 600, dy 500), and a smaller one centred.
for position in range(1, 10):
    x, y = 300 * ((position - 1) % 3), 250 * ((position - 1) // 3)
    k, _, _ = view(large, f"scroll={position}", viewport="400x300")
    expect(k["visible"] == f"{x},{y},400,300", f"position {position} of a large image: {k['visible']}")
    k, _, _ = view(small, f"scroll={position}", viewport="400x300")
    expect(k["visible"] == "-150,-110,400,300", f"position {position} of a small image: {k['visible']}")

# No image: the placeholder, a clear-histograms note, 100 %, nothing zooms.
k, notes, _ = view(small, "zoom=300", "none", "zoom-in", "scroll=1")
expect(k["has_image"] == "0" and k["zoom_percent"] == "100", f"none: {k}")
expect("TavrelClearHistogramsNotification" in [n for n, _ in notes[3:]], "none posts clear-histograms")

# The render dictionary: four notes in order with one dictionary, per context and zoom.
render = ["TavrelPrimaryRenderNotification", "TavrelSecondaryRenderNotification",
          "TavrelTertiaryRenderNotification", "TavrelRenderNotification"]


def last_render(notes):
    names = [n for n, _ in notes]
    start = len(names) - 1 - names[::-1].index(render[0])
    block = notes[start:start + 4]
    expect([n for n, _ in block] == render, f"render order {[n for n, _ in block]}")
    expect(all(d == block[0][1] for _, d in block), "one dictionary for the four posts")
    return block[0][1]


pdf = os.path.join(work, "print.pdf")
render_cases = [  # actions, LineWidth, Shadow (None: absent), context
    (["zoom=10", "paint"], "1", "1.1,-1.1,2.2", "0"),
    (["zoom=10", f"print={pdf}"], "0.5", None, "1"),
    (["paint"], "4", "4.4,-4.4,8.8", "0"),
    (["zoom=50", f"save-overlaid={os.path.join(work, 'half.png')},5"], "2", "1.1,-1.1,2.2", "2"),
]
for actions, width, shadow, context in render_cases:
    _, notes, _ = view(small, *actions)
    d = last_render(notes)
    expect(d.get("LineWidth") == width and d.get("Shadow") == shadow and d["renderContext"] == context
           and d["RenderContext"] == context, f"{actions}: dictionary {d}")

for zoom, name in (("100", "view_100"), ("6.25", "view_006")):
    k, _, _ = view(small, f"zoom={zoom}", "save-cancel")
    expect(k["panel_name"] == name, f"save name at {zoom} %: {k['panel_name']}")

# Grabs: smoothing up to 200 %, sharp pixels above; placement, outline and shadow.
for zoom, smooth in (("200", True), ("250", False)):
    grab = os.path.join(work, f"checker{zoom}.png")
    view(checker, f"zoom={zoom}", f"grab={grab}", viewport="100x100")
    values = set(Image.open(grab).convert("L").crop((10, 10, 90, 90)).getdata())
    expect((len(values) > 2) == smooth, f"checkerboard at {zoom} %: {len(values)} grey values")

grab = os.path.join(work, "placed.png")
view(small, f"grab={grab}", viewport="400x300")
im = Image.open(grab).convert("L")
expect(im.getpixel((150, 110)) == 0 and im.getpixel((151, 110)) == 7 and im.getpixel((150, 189)) == 237,
       "a 100 x 80 image fills columns 150-249, rows 110-189, top row first")
expect(im.getpixel((149, 150)) < 60 and im.getpixel((250, 150)) < 60 and im.getpixel((200, 109)) < 60,
       "a dark outline round the image")
expect(im.getpixel((200, 192)) + 10 < im.getpixel((200, 105)), "a shadow below the image")
grab = os.path.join(work, "placeholder.png")
view(small, "none", f"grab={grab}", viewport="400x300")
im = Image.open(grab).convert("L")
expect(im.getpixel((135, 150)) > 200 and im.getpixel((200, 215)) > 200, "no outline or shadow round the placeholder")

# The demo layers on a 2000 x 1500 image shown whole (viewport row = 1500 - image y): the square
# spans 200..800 x 150..600, the grid lines fall every 250 x 187.5, the camera's left edge is
# x = 600 from y = 450 to 1050, the first circle is centred on it at y = 750.
grab = os.path.join(work, "demo.png")
view(picture("demo", (2000, 1500), lambda x, y: 128), f"grab={grab}", viewport="2000x1500", extra=("--overlay", "demo"))
im = Image.open(grab).convert("RGB")


def layer_at(x, y):
    r, g, b = im.getpixel((x, 1500 - y))
    return "square" if r > 150 and g < 110 else "grid" if g > 150 and r < 110 and b < 110 else \
        "camera" if b > 200 and r < 110 else "circle" if r > 200 and g > 180 and b < 100 else "other"


for (x, y), top in (((250, 300), "grid"), ((600, 937), "camera"), ((600, 756), "circle"), ((400, 400), "square")):
    expect(layer_at(x, y) == top, f"demo layers: {top} expected at {x},{y}, found {layer_at(x, y)}")

# Tools: marquee drags in every zone, with and without Alt. The 400 x 300 image sits centred in
# 800 x 600, so viewport (vx, vy) is image (vx - 200, 450 - vy); the marquee is 100,100,200,100.
drag_cases = {  # zone: (press point, without Alt, with Alt), dragged by (+10, +6) in the image
    1: ((320, 220), "320,220,10,6", "310,214,20,12"),
    2: ((100, 200), "110,100,190,106", "110,94,180,112"), 3: ((200, 200), "100,100,200,106", "100,94,200,112"),
    4: ((300, 200), "100,100,210,106", "90,94,220,112"), 5: ((100, 150), "110,100,190,100", "110,100,180,100"),
    6: ((200, 150), "110,106,200,100", "110,106,200,100"), 7: ((300, 150), "100,100,210,100", "90,100,220,100"),
    8: ((100, 100), "110,106,190,94", "110,106,180,88"), 9: ((200, 100), "100,106,200,94", "100,106,200,88"),
    10: ((300, 100), "100,106,210,94", "90,106,220,88"),
}
for zone, ((x, y), plain, alt) in drag_cases.items():
    for suffix, want in (("", plain), (",alt", alt)):
        a, b = f"{x + 200},{450 - y}", f"{x + 210},{450 - y - 6}"
        k, _, _ = view(wide, "tool=2", "marquee=100,100,200,100", f"press={a}{suffix}", f"move={b}{suffix}",
                       f"release={b}{suffix}")
        expect(k["marquee"] == want, f"zone {zone}{suffix}: marquee {k['marquee']}, want {want}")
k, _, _ = view(wide, "tool=2", "marquee=100,100,200,100", "press=500,300", "move=250,300", "release=250,300")
expect(k["marquee"] == "0,0,0,0", f"right edge past the left: {k['marquee']}")

# Crosshair at 300 %: the frame 1200 x 900 scrolled to 200,150 in 800 x 600.
k, notes, _ = view(wide, "zoom=300", "tool=1", "move=101,50", "move=102.5,50", "press=102,50", "release=102,50",
                   "press=102,50,alt", "release=102,50,alt", "leave")
points = [(n, d["point.x"] + "," + d["point.y"]) for n, d in notes if n.startswith("TavrelCrossHair")]
expect(points == [("TavrelCrossHairMouseMovedNotification", "100,233"),
                  ("TavrelCrossHairMouseMovedNotification", "101,233"),
                  ("TavrelCrossHairMouseDownNotification", "101,233"),
                  ("TavrelCrossHairMouseMovedNotification", "-1,-1")], f"crosshair: {points}")

# Hand: a drag scrolls with the mouse and posts nothing; with Alt it posts and does not scroll.
k, notes, _ = view(wide, "zoom=300", "tool=0", "press=400,300", "move=350,280", "release=350,280")
hand = [n for n, _ in notes if n.startswith("TavrelHand")]
expect(k["visible"] == "250,130,800,600" and not hand, f"hand drag: {k['visible']} {hand}")
k, notes, _ = view(wide, "zoom=300", "tool=0", "press=400,300,alt", "move=350,280,alt", "release=350,280,alt")
hand = [n for n, _ in notes if n.startswith("TavrelHand")]
expect(k["visible"] == "200,150,800,600" and hand == ["TavrelHandMouseDownNotification",
                                                      "TavrelHandMouseDraggedNotification"], f"alt hand: {hand}")

k, notes, _ = view(wide, f"drop={small},{checker}")
drops = [d["path"] for n, d in notes if n == "TavrelFileOpenRequestNotification"]
expect(drops == [small], f"two dropped files post the first: {drops}")


# Saves.
def identify(path, fmt="%w %h"):
    return run("identify", "-ping", "-format", fmt, path).stdout.strip()


defaults = os.path.join(work, "defaults.plist")
plain, overlaid = os.path.join(work, "plain.png"), os.path.join(work, "overlaid.png")
view(small, "zoom=200", f"save={plain},5", f"save-overlaid={overlaid},5", extra=("--defaults", defaults))
expect(identify(plain) == "100 80" and identify(overlaid) == "200 160", "plain and overlaid sizes")
jpeg = os.path.join(work, "q85.jpeg")
view(small, f"save={jpeg},3,85", extra=("--defaults", defaults))
expect(identify(jpeg, "%Q") == "85", f"JPEG quality {identify(jpeg, '%Q')}")
tiff = os.path.join(work, "packbits")
k, _, _ = view(small, f"save={tiff},6,70,2", extra=("--defaults", defaults))
expect("PackBits" in run("tiffinfo", tiff + ".tiff").stdout, "TIFF PackBits, the extension appended")
stored = run("plistutil", "-i", defaults, "-f", "xml").stdout
expect("<integer>6</integer>" in stored and "<integer>2</integer>" in stored, "tags 6 and 2 stored")
upper = os.path.join(work, "UPPER.PNG")
view(small, f"save={upper},5")
expect(os.path.exists(upper) and not os.path.exists(upper + ".png"), "a name ending in the extension keeps it")
for actions, what in ((["save-cancel"], "cancel"), ([f"save={os.path.join(work, 'unknown')},9"], "unknown tag"),
                      ([f"save={os.path.join(work, 'unknown')},6,70,7"], "unknown TIFF tag")):
    before = set(os.listdir(work))
    view(small, *actions)
    expect(set(os.listdir(work)) == before, f"{what} writes nothing")
k, _, _ = view(small, "save=/nonexistent/folder/x.png,5")
expect("/nonexistent/folder/x.png" in k.get("alert", ""), f"unwritable path: {k.get('alert')}")

# A 2100-pixel image at 800 %: 16800 pixels a side, streamed in bands under 512 MiB.
huge = picture("huge-source", (2100, 2100), lambda x, y: (x % 256, y % 256, 90), "RGB")
for name, tag in (("huge.png", "5"), ("huge.tiff", "6,70,1")):
    out = os.path.join(work, name)
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    done = fwtool("view", huge, "--do", "zoom=800", f"save-overlaid={out},{tag}")
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    expect(identify(out) == "16800 16800", f"{name}: {identify(out)}")
    expect(peak < 512 * 1024, f"{name}: peak memory {peak // 1024} MiB")
    os.remove(out)
k = keys(fwtool("view", huge, "--do", "zoom=800", f"save-overlaid={os.path.join(work, 'huge.gif')},2").stdout)
expect("alert" in k and not os.path.exists(os.path.join(work, "huge.gif")), "a 16800-pixel GIF is refused")

# Printing: landscape for a wide image, portrait for a square one, inside the 20-point margins.
for image, orientation in ((wide, "landscape"), (checker, "portrait")):
    view(image, f"print={pdf}")
    size = [line for line in run("pdfinfo", pdf).stdout.splitlines() if line.startswith("Page size")][0]
    w, h = (float(v) for v in size.split(":")[1].split("pts")[0].split(" x "))
    expect((w > h) == (orientation == "landscape"), f"{orientation}: {size}")
run("pdftoppm", "-r", "72", "-png", "-singlefile", pdf, os.path.join(work, "page"))
page = Image.open(os.path.join(work, "page.png")).convert("L")
box = Image.eval(page, lambda v: 255 if v < 250 else 0).getbbox()
expect(box and box[0] >= 19 and box[1] >= 19 and box[2] <= page.width - 19 and box[3] <= page.height - 19,
       f"printed inside the margins: {box}")
finish()
