"""Writes the ZIP archives the unzip tests read, with Python's own zipfile (an independent
writer) into the folder given as the only argument."""
import io
import sys
import zipfile
from pathlib import Path

out = Path(sys.argv[1])
DEFLATED_TEXT = b"K11 2.5 0.15 orbit line\n" * 200
STORED_TEXT = b"stored bytes 0123456789\n"


def archive(entries, comment=b""):
    """entries: (ZipInfo or name, bytes, compression)."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        z.comment = comment
        for info, data, method in entries:
            z.writestr(info, data, compress_type=method)
    return buffer.getvalue()


def info(name, date=(2024, 5, 17, 12, 0, 0), unix_mode=None):
    i = zipfile.ZipInfo(name, date)
    if unix_mode is not None:
        i.create_system = 3
        i.external_attr = unix_mode << 16
    return i


basic = archive([
    (info("orbits/"), b"", zipfile.ZIP_STORED),
    (info("orbits/MPCOrb.dat"), DEFLATED_TEXT, zipfile.ZIP_DEFLATED),
    (info("README"), STORED_TEXT, zipfile.ZIP_STORED),
], comment=b"orbit database")
(out / "basic.zip").write_bytes(basic)
# A self-extractor's stub in front; the archive's offsets still count from its own start.
(out / "prefixed.zip").write_bytes(b"MZ stub program " * 64 + basic)
(out / "empty.zip").write_bytes(archive([]))
(out / "cut.zip").write_bytes(basic[: len(basic) // 2])

crc = bytearray(archive([(info("damaged.txt"), STORED_TEXT, zipfile.ZIP_STORED),
                         (info("fine.txt"), STORED_TEXT, zipfile.ZIP_DEFLATED)]))
at = crc.find(STORED_TEXT)
crc[at] ^= 0x01
(out / "crc.zip").write_bytes(bytes(crc))

(out / "hostile.zip").write_bytes(archive([
    (info("../escape.txt"), b"out", zipfile.ZIP_STORED),
    (info("/absolute.txt"), b"out", zipfile.ZIP_STORED),
    (info("C:drive.txt"), b"out", zipfile.ZIP_STORED),
    (info("sub\\..\\..\\backslash.txt"), b"out", zipfile.ZIP_STORED),
    (info("link", unix_mode=0o120777), b"..", zipfile.ZIP_STORED),
    (info("planted/inside.txt"), b"in", zipfile.ZIP_STORED),
    (info("good.txt"), b"in", zipfile.ZIP_STORED),
]))

# Entries that lie about their size, after the reliability reproducers (lie.py, z64.py,
# make_many70k.py of the project's issue on unbounded input).
def patch_declared_size(data, size):
    """Every local and central header of a one-entry archive declares `size` bytes."""
    import struct
    data = bytearray(data)
    for signature, at in ((b"PK\x03\x04", 22), (b"PK\x01\x02", 24)):
        i = data.find(signature)
        data[i + at:i + at + 4] = struct.pack("<I", size)
    return bytes(data)


zeros = archive([(info("zeros.bin"), b"\0" * (1 << 20), zipfile.ZIP_DEFLATED)])
(out / "lie_small.zip").write_bytes(patch_declared_size(zeros, 1000))
small = archive([(info("zeros.bin"), b"\0" * 1000, zipfile.ZIP_DEFLATED)])
(out / "lie_big.zip").write_bytes(patch_declared_size(small, 0xFFFFFFF0))
(out / "lie_short.zip").write_bytes(patch_declared_size(small, 100000))


def zip64_declaring(entries):
    """Stored ZIP64 entries (name, data, declared size), sizes in the extra fields only."""
    import struct
    import zlib
    body, central = bytearray(), bytearray()
    for name, data, declared in entries:
        nb, crc = name.encode(), zlib.crc32(data)
        extra = struct.pack("<HHQQ", 1, 16, declared, len(data))
        offset = len(body)
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 0, 0, 0, crc, 0xFFFFFFFF,
                            0xFFFFFFFF, len(nb), len(extra)) + nb + extra + data
        cextra = struct.pack("<HHQQQ", 1, 24, declared, len(data), offset)
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, 0, 0, 0, 0, crc,
                               0xFFFFFFFF, 0xFFFFFFFF, len(nb), len(cextra), 0, 0, 0, 0,
                               0xFFFFFFFF) + nb + cextra
    directory_at = len(body)
    body += central
    end64_at, n = len(body), len(entries)
    body += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, n, n, len(central), directory_at)
    body += struct.pack("<IIQI", 0x07064B50, 0, end64_at, 1)
    body += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    return bytes(body)


(out / "z64huge.zip").write_bytes(zip64_declaring([("h1.bin", b"abc", 2**63 - 16),
                                                    ("h2.bin", b"abc", 2**63 - 16)]))
# More than 65535 entries: a ZIP64 end record, and a classic one holding real size and offset.
with zipfile.ZipFile(out / "many70k.zip", "w") as z:
    for i in range(70000):
        z.writestr("m/%05d" % i, b"")
