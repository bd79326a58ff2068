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
