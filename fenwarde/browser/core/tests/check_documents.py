"""Documents written through the document writer: read by Python's plistlib and libplist's
plistutil, the identifier entry first and within 511 bytes, the other keys ascending, and a
write killed at any moment leaves the old or the new file whole."""
import datetime
import os
import plistlib
import random
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../../../kit/tests"))
from fwtool_check import BIN, expect, finish, fwtool, keys, run, scratch  # noqa: E402

work = scratch()
IDENTIFIER = "Fenwarde Identifier"


def source(name, document):
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        plistlib.dump(document, f, fmt=plistlib.FMT_BINARY, sort_keys=False)
    return path


document = {"Zoom Percent": 150, "DSS WorldCoor": bytes(range(256)) * 2, "Name": "NGC0224",
            "Date Stamp": "2026-12-13 04:40:31 +0000", "Angle": -1.5, "Alpha": True,
            IDENTIFIER: "Fenwarde Snapshot File", "Taken": datetime.datetime(2026, 12, 13, 4, 40, 31)}
out = os.path.join(work, "snapshot.xml")
fwtool("doc", "copy", source("in.plist", document), out)
text = open(out, "rb").read()
for reader in ("plistlib", "plistutil"):
    if reader == "plistutil":
        converted = os.path.join(work, "via-plistutil.xml")
        run("plistutil", "-i", out, "-o", converted)
        back = plistlib.load(open(converted, "rb"))
    else:
        back = plistlib.loads(text)
    expect(back == document, f"{reader} reads back {back}")
order = [line.strip()[5:-6] for line in text.decode().splitlines() if line.strip().startswith("<key>")]
expect(order[0] == IDENTIFIER and order[1:] == sorted(order[1:]), f"key order {order}")
expect(text.find(b"Fenwarde Snapshot File") + len("Fenwarde Snapshot File") <= 511, "identifier within 511 bytes")
expect(keys(fwtool("doc", "type", out).stdout)["type"] == "Fenwarde Snapshot File", "doc type of the copy")
capital = os.path.join(work, "snapshot.XML")
os.rename(out, capital)
expect(keys(fwtool("doc", "type", capital).stdout)["type"] == "", "capital XML is no document")

# A damaged source is refused and writes nothing.
damaged = os.path.join(work, "damaged.plist")
open(damaged, "wb").write(b"<?xml version='1.0'?><plist><dict><key>a</key>")
done = fwtool("doc", "copy", damaged, os.path.join(work, "never.xml"), check=False)
expect(done.returncode == 1 and not os.path.exists(os.path.join(work, "never.xml")), "damaged source refused")

# SIGKILL amid writes: large old and new documents, killed at random moments.
target = os.path.join(work, "cache.xml")
versions = [{IDENTIFIER: "Fenwarde Cache File", "Version": v, "Payload": os.urandom(4 << 20)} for v in (0, 1)]
sources = [source(f"v{v}.plist", versions[v]) for v in (0, 1)]
fwtool("doc", "copy", sources[0], target)
rng = random.Random(30)
for i in range(100):
    p = subprocess.Popen([os.path.join(BIN, "fwtool"), "doc", "copy", sources[(i + 1) % 2], target],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(rng.uniform(0, 0.15))
    p.send_signal(signal.SIGKILL)
    p.wait()
    try:
        back = plistlib.load(open(target, "rb"))
    except Exception as error:  # noqa: BLE001
        back = error
    expect(back in versions, f"after kill {i}: the file is neither old nor new ({type(back)})")
finish()
