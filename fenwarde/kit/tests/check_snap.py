"""fwtool snap against the snapping rules: the edge cases by hand, then random layouts against a
model of the rules written here (screen edges in double precision, other windows in single)."""
import os
import random
import subprocess
import sys
import tempfile

import numpy as np

FWTOOL = os.path.join(os.environ["SKY_BIN_DIR"], "fwtool")
f32 = np.float32
failures = []


def snap(*args):
    out = subprocess.run([FWTOOL, "snap", *args], capture_output=True, text=True, check=True).stdout
    values = dict(line.split("=", 1) for line in out.splitlines())
    return values["frame"], values["snapped_x"], values["snapped_y"]


def expect(name, got, want):
    if got != want:
        failures.append(f"{name}: got {got}, want {want}")


SCREEN = ["--screen", "0,0,1440,878", "--tolerance", "8"]


def edge_cases():
    for dx, snaps in [(-50, True), (-57, False), (8, True), (9, False)]:
        frame, sx, _ = snap(*SCREEN, "--frame", f"{dx},300,400,200")
        expect(f"left edge {dx}", (frame.split(",")[0], sx), ("0" if snaps else str(dx), "1" if snaps else "0"))
    # Exactly T from a panel's left edge, beside it: adjacency, one point apart.
    panel = "panel,1,600,300,200,200"
    frame, sx, _ = snap(*SCREEN, "--frame", "192,310,400,150", "--other", panel)
    expect("exactly T from a panel", (frame, sx), ("199,310,400,150", "1"))
    # Resting on a panel below it: one point above, not flush.
    frame, _, sy = snap(*SCREEN, "--frame", "620,500,300,100", "--other", panel)
    expect("resting on a panel", (frame, sy), ("620,501,300,100", "1"))
    # Panels only: documents and panel subclasses never attract; plain runs snap to documents.
    for kind, attracts in [("document", False), ("panel-subclass", False), ("panel", True)]:
        frame, _, sy = snap(*SCREEN, "--frame", "620,500,300,100", "--panels-only",
                            "--other", f"{kind},1,600,300,200,200")
        expect(f"panels only, {kind}", sy, "1" if attracts else "0")
    frame, _, sy = snap(*SCREEN, "--frame", "620,500,300,100", "--other", "document,1,600,300,200,200")
    expect("document without panels-only", sy, "1")
    # An invisible panel attracts nothing; Option leaves the frame.
    _, _, sy = snap(*SCREEN, "--frame", "620,500,300,100", "--other", "panel,0,600,300,200,200")
    expect("invisible panel", sy, "0")
    expect("option", snap(*SCREEN, "--frame", "-50,2,400,200", "--option"), ("-50,2,400,200", "0", "0"))
    # First rule per axis wins: the screen edge before the panel, the first panel before the second.
    frame, _, _ = snap(*SCREEN, "--frame", "-5,300,400,200", "--other", "panel,1,-20,0,10,800")
    expect("screen edge first", frame.split(",")[0], "0")
    frame, _, _ = snap(*SCREEN, "--frame", "620,505,300,100",
                       "--other", "panel,1,600,300,200,200", "--other", "panel,1,600,302,200,200")
    expect("first window wins", frame, "620,501,300,100")
    # A window on no screen (an empty visible frame) snaps to nothing there.
    expect("empty screen", snap("--screen", "0,0,0,0", "--tolerance", "8", "--frame", "3,3,10,10"),
           ("3,3,10,10", "0", "0"))


def model(screen, frame, others, t, panels_only, option):
    x, y, w, h = (f32(v) for v in frame)
    sx = sy = False
    if option:
        return (x, y, w, h), sx, sy
    S = [float(f32(v)) for v in screen]
    T = float(f32(t))
    if S[2] > 0 and S[3] > 0:
        if abs((float(x) - S[0]) + 3 * T) <= 4 * T:
            x, sx = f32(S[0]), True
        if abs((float(y) - S[1]) + 3 * T) <= 4 * T:
            y, sy = f32(S[1]), True
        if not sx and abs((float(x) + float(w) - (S[0] + S[2])) - 3 * T) <= 4 * T:
            x, sx = f32(S[0] + S[2] - float(w)), True
        if not sy and abs((float(y) + float(h) - (S[1] + S[3])) - 3 * T) <= 4 * T:
            y, sy = f32(S[1] + S[3] - float(h)), True
    t = f32(t)
    for kind, visible, o in others:
        if sx and sy:
            break
        if not visible or (panels_only and kind != "panel"):
            continue
        ox, oy, ow, oh = (f32(v) for v in o)
        gx, gy, gw, gh = ox - t, oy - t, ow + t + t, oh + t + t
        if w <= 0 or h <= 0 or gw <= 0 or gh <= 0 or x + w < gx or gx + gw < x or y + h < gy or gy + gh < y:
            continue
        if not sy:
            if abs((y + h) - oy) <= t:
                y, sy = oy - h - f32(1), True
            elif abs(y - (oy + oh)) <= t:
                y, sy = (oy + oh) + f32(1), True
        if not sx:
            if abs(x - (ox + ow)) <= t:
                x, sx = (ox + ow) + f32(1), True
            elif abs((x + w) - ox) <= t:
                x, sx = ox - w - f32(1), True
        if not sy:
            if abs((y + h) - (oy + oh)) <= t:
                y, sy = (oy + oh) - h, True
            elif abs(y - oy) <= t:
                y, sy = oy, True
        if not sx:
            if abs(x - ox) <= t:
                x, sx = ox, True
            elif abs((x + w) - (ox + ow)) <= t:
                x, sx = (ox + ow) - w, True
    return (x, y, w, h), sx, sy


def text(v):
    return repr(float(f32(v))).removesuffix(".0") if float(f32(v)).is_integer() else None


def random_layouts(count=4000):
    rng = random.Random(20261213)
    cases, models = [], []
    for _ in range(count):
        screen = [0, 0, rng.choice([1440, 1280, 800]), rng.choice([878, 1024, 600])]
        frame = [rng.randint(-80, screen[2]), rng.randint(-80, screen[3]), rng.randint(1, 500), rng.randint(1, 400)]
        if rng.random() < 0.3:  # some fractional positions exercise single precision
            frame[0] += rng.choice([0.25, 0.5, 0.75])
        t = rng.choice([4, 8, 12.5])
        others = []
        for _ in range(rng.randint(0, 4)):
            o = [frame[0] + rng.randint(-500, 500), frame[1] + rng.randint(-400, 400), rng.randint(1, 300), rng.randint(1, 300)]
            others.append((rng.choice(["panel", "panel-subclass", "document"]), rng.random() < 0.85, o))
        panels_only, option = rng.random() < 0.5, rng.random() < 0.05
        words = ["--screen", ",".join(map(str, screen)), "--frame", ",".join(map(str, frame)), "--tolerance", str(t)]
        words += ["--panels-only"] * panels_only + ["--option"] * option
        for kind, visible, o in others:
            words += ["--other", f"{kind},{int(visible)}," + ",".join(map(str, o))]
        cases.append(" ".join(words))
        models.append(model(screen, frame, others, t, panels_only, option))
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write("\n".join(cases) + "\n")
    try:
        out = subprocess.run([FWTOOL, "snap", "--cases", f.name], capture_output=True, text=True, check=True).stdout
    finally:
        os.unlink(f.name)
    rows = out.splitlines()
    expect("csv header", rows[0], "case,x,y,w,h,snapped_x,snapped_y")
    for row, (case, (frame, sx, sy)) in zip(rows[1:], zip(cases, models)):
        n, x, y, w, h, gx, gy = row.split(",")
        got = (f32(float(x)), f32(float(y)), f32(float(w)), f32(float(h)), gx == "1", gy == "1")
        want = (*frame, sx, sy)
        if got != want:
            failures.append(f"case {n}: {case}: got {got}, want {want}")
    expect("case count", len(rows) - 1, count)


edge_cases()
random_layouts()
if failures:
    print("\n".join(failures[:20]))
    sys.exit(1)
print("snap: edge cases and 4000 random layouts agree")
