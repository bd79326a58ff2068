"""Every format tag and TIFF compression written by fwtool encode, judged by ImageMagick
(identify, compare), libtiff's tiffinfo and PIL: point sizes, lossless formats exact, the
JPEG quality, the JPEG 2000 PSNR."""
import os

from PIL import Image

from fwtool_check import expect, finish, fwtool, keys, run, scratch

work = scratch()


def source(name, *im_args):
    path = os.path.join(work, name + ".png")
    run("convert", *im_args, path)
    return path


# name: (file, point size, opaque 8-bit 72 dpi, grey)
sources = {
    "grey": (source("grey", "-size", "61x47", "gradient:black-white", "-colorspace", "Gray", "-depth", "8"),
             (61, 47), True, True),
    "colour": (source("colour", "-size", "61x47", "plasma:red-blue", "-seed", "3", "-depth", "8"), (61, 47), True, False),
    "alpha": (source("alpha", "-size", "61x47", "gradient:red-blue", "-alpha", "set", "-channel", "A",
                     "-fx", "i/w", "+channel", "-depth", "8"), (61, 47), False, False),
    "deep": (source("deep", "-size", "61x47", "gradient:green-yellow", "-depth", "16"), (61, 47), False, False),
    "dpi300": (source("dpi300", "-size", "250x125", "plasma:", "-seed", "5", "-depth", "8", "-units",
                      "PixelsPerInch", "-density", "300"), (60, 30), False, False),
}
compression_names = {0: "None", 1: "LZW", 2: "PackBits"}
variants = [(tag, 0) for tag in range(1, 6)] + [(6, c) for c in range(3)]

for name, (path, (w, h), opaque8, grey) in sources.items():
    for tag, tiff in variants:
        out = os.path.join(work, f"{name}-{tag}-{tiff}.out")
        result = keys(fwtool("encode", path, out, "--format", tag, "--tiff", tiff).stdout)
        what = f"{name} tag {tag} tiff {tiff}"
        expect(int(result["bytes"]) == os.path.getsize(out), f"{what}: bytes= matches the file")
        size = run("identify", "-format", "%w %h\n", out).stdout.split("\n")[0]
        expect(size == f"{w} {h}", f"{what}: identify reads {size}, want {w} {h}")
        exact = tag in (1, 5, 6, 4) or (tag == 2 and grey)
        if opaque8 and exact:
            ae = run("compare", "-metric", "AE", path, out, "null:", check=False).stderr.strip()
            expect(ae == "0", f"{what}: compare -metric AE gives {ae}")
        if tag == 6:
            info = run("tiffinfo", out).stdout
            expect(f"Compression Scheme: {compression_names[tiff]}" in info, f"{what}: tiffinfo names the compression")
        if tag == 5:
            with Image.open(out) as im:
                expect(not im.info.get("interlace"), f"{what}: PNG not interlaced")
                expect(im.mode in ("L", "LA", "RGB", "RGBA"), f"{what}: 8-bit PNG mode {im.mode}")

colour = sources["colour"][0]
jpeg = os.path.join(work, "q85.jpg")
fwtool("encode", colour, jpeg, "--format", 3, "--factor", 0.85)
quality = run("identify", "-format", "%Q", jpeg).stdout.strip()
expect(quality == "85", f"JPEG quality for factor 0.85 is {quality}")
grey_jpeg = os.path.join(work, "grey.jpg")
fwtool("encode", sources["grey"][0], grey_jpeg, "--format", 3)
with Image.open(grey_jpeg) as im:
    expect(im.mode == "L", f"grey JPEG has one component (mode {im.mode})")

jp2 = os.path.join(work, "f07.jp2")
fwtool("encode", colour, jp2, "--format", 4, "--factor", 0.7)
psnr = run("compare", "-metric", "PSNR", colour, jp2, "null:", check=False).stderr.strip().split()[0]
expect(psnr == "inf" or float(psnr) >= 40, f"JPEG 2000 at 0.7 reaches {psnr} dB")

expect(fwtool("encode", colour, os.path.join(work, "x"), "--format", 7, check=False).returncode != 0,
       "tag 7 fails")
expect(not os.path.exists(os.path.join(work, "x")), "a failed encode leaves no file")
finish()
