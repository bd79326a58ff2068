"""fwtool decode against PIL on fixtures made by ImageMagick and PIL: layouts and pixels of grey,
grey with alpha, RGB, RGBA, 16-bit, planar TIFF and palette GIF; truncated files and a header
claiming 40000 x 40000 pixels fail."""
import os
import struct
import zlib

import numpy as np
from PIL import Image

from fwtool_check import expect, finish, fwtool, keys, run, scratch

work = scratch()
rng = np.random.default_rng(7)


def pil_fixture(name, mode, array):
    path = os.path.join(work, name)
    Image.fromarray(array, mode).save(path)
    return path


def im_fixture(name, *args):
    path = os.path.join(work, name)
    run("convert", *args, path)
    return path


W, H = 23, 17
fixtures = {
    # name: (path, samples, bit depth, planar)
    "grey.png": (pil_fixture("grey.png", "L", rng.integers(0, 256, (H, W), dtype=np.uint8)), 1, 8, 0),
    "greyalpha.png": (pil_fixture("greyalpha.png", "LA", rng.integers(0, 256, (H, W, 2), dtype=np.uint8)), 2, 8, 0),
    "rgb.png": (pil_fixture("rgb.png", "RGB", rng.integers(0, 256, (H, W, 3), dtype=np.uint8)), 3, 8, 0),
    "rgba.png": (pil_fixture("rgba.png", "RGBA", rng.integers(0, 256, (H, W, 4), dtype=np.uint8)), 4, 8, 0),
    "deep.png": (pil_fixture("deep.png", "I;16", rng.integers(0, 65536, (H, W), dtype=np.uint16)), 1, 16, 0),
    "rgb.bmp": (pil_fixture("rgb.bmp", "RGB", rng.integers(0, 256, (H, W, 3), dtype=np.uint8)), 3, 8, 0),
    "rgb.tif": (pil_fixture("rgb.tif", "RGB", rng.integers(0, 256, (H, W, 3), dtype=np.uint8)), 3, 8, 0),
    "planar.tif": (im_fixture("planar.tif", "-size", f"{W}x{H}", "plasma:", "-seed", "2", "-depth", "8",
                              "-interlace", "plane"), 3, 8, 1),
    "deep.tif": (im_fixture("deep.tif", "-size", f"{W}x{H}", "gradient:red-blue", "-depth", "16"), 3, 16, 0),
    "palette.gif": (im_fixture("palette.gif", "-size", f"{W}x{H}", "plasma:", "-seed", "4", "-colors", "13"), 3, 8, 0),
    "rgb.jpg": (im_fixture("rgb.jpg", "-size", f"{W}x{H}", "plasma:", "-seed", "6", "-quality", "95"), 3, 8, 0),
    "grey.jp2": (im_fixture("grey.jp2", "-size", f"{W}x{H}", "gradient:", "-colorspace", "Gray", "-depth", "8"), 1, 8, 0),
}

points = [(0, 0), (W - 1, H - 1), (5, 3), (W - 1, 0), (0, H - 1)]
for name, (path, samples, depth, planar) in fixtures.items():
    args = ["decode", path]
    for x, y in points:
        args += ["--pixel", x, y]
    out = keys(fwtool(*args).stdout)
    expect(out["pixels_wide"] == str(W) and out["pixels_high"] == str(H), f"{name}: size")
    expect(out["samples_per_pixel"] == str(samples), f"{name}: samples {out['samples_per_pixel']}, want {samples}")
    expect(out["bit_depth"] == str(depth), f"{name}: depth {out['bit_depth']}, want {depth}")
    expect(out["planar"] == str(planar), f"{name}: planar {out['planar']}")
    with Image.open(path) as im:
        if name.endswith(".jpg"):
            im.draft(None, None)
        ref = im.convert("RGBA") if im.mode in ("P", "RGB", "RGBA", "LA", "L") and depth == 8 else im
        for x, y in points:
            got = [int(v) for v in out[f"p16.{x}.{y}"].split(",")]
            floats = [float(v) for v in out[f"pf.{x}.{y}"].split(",")]
            if depth == 16:
                px = im.getpixel((x, y))
                want = [px, px, px] if isinstance(px, int) else list(px[:3])
                if im.mode in ("RGB", "RGBA"):  # PIL reads 16-bit colour TIFF as 8-bit
                    got8 = [round(v / 257) for v in got[:3]]
                    expect(all(abs(p - q) <= 1 for p, q in zip(got8, want)), f"{name} {x},{y}: {got} vs PIL {want}")
                else:
                    expect(got[:3] == want, f"{name} {x},{y}: {got} vs PIL {want}")
                continue
            r, g, b, a = ref.getpixel((x, y))
            want = [r << 8, g << 8, b << 8] + ([a << 8] if samples in (2, 4) else [0])
            tolerance = 0 if not name.endswith((".jpg",)) else 3 << 8  # decoders may differ by rounding
            expect(all(abs(p - q) <= tolerance for p, q in zip(got, want)), f"{name} {x},{y}: {got} vs PIL {want}")
            expect(abs(floats[0] - r / 255) < 2e-6 + tolerance / 65535, f"{name} {x},{y}: float {floats[0]} vs {r / 255}")

# A truncated file of each format fails.
for name, (path, *_rest) in fixtures.items():
    data = open(path, "rb").read()
    cut = os.path.join(work, "cut-" + name)
    open(cut, "wb").write(data[: len(data) * 2 // 3])
    expect(fwtool("decode", cut, check=False).returncode != 0, f"truncated {name} fails")

# Headers claiming 40000 x 40000 pixels fail without allocating them.
def png_claiming(width, height):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"\0" * 100)) + chunk(b"IEND", b"")


def bmp_claiming(width, height):
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, 0, 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 54 + 100, 0, 0, 54) + info + b"\0" * 100


def gif_claiming(width, height):
    return b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80, 0, 0) + b"\0" * 6 + \
        b"," + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x02\x02\x44\x01\x00;"


for kind, data in (("png", png_claiming(40000, 40000)), ("bmp", bmp_claiming(40000, 40000)),
                   ("gif", gif_claiming(40000, 40000))):
    path = os.path.join(work, "huge." + kind)
    open(path, "wb").write(data)
    done = fwtool("decode", path, check=False)
    expect(done.returncode != 0 and "too large" in done.stderr, f"huge {kind}: {done.stderr.strip()}")

finish()
