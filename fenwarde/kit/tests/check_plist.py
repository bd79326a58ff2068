"""User defaults, archives and converted property lists read by libplist's plistutil and Python's
plistlib: integers and reals apart, a default stored once, foreign archives refused."""
import datetime
import os
import plistlib

from fwtool_check import expect, finish, fwtool, keys, run, scratch

work = scratch()


def load(path):
    with open(path, "rb") as f:
        return plistlib.load(f)


def plistutil_reads(path):
    out = os.path.join(work, "via-plistutil.xml")
    run("plistutil", "-i", path, "-o", out)
    return load(out)


# User defaults: typed values, a default stored once, the standard file when --file is absent.
defaults = os.path.join(work, "Fenwarde.plist")
for key, kind, value in (("Count", "int", "42"), ("Zoom", "float", "2"), ("Name", "string", "M 33"),
                         ("Night", "bool", "true")):
    fwtool("defaults", "--file", defaults, "set", key, kind, value)
expect(keys(fwtool("defaults", "--file", defaults, "read-int", "Quality", "85").stdout)["value"] == "85",
       "read-int stores its default")
expect(keys(fwtool("defaults", "--file", defaults, "read-int", "Quality", "10").stdout)["value"] == "85",
       "a second default does not win")
expect(keys(fwtool("defaults", "--file", defaults, "read-float", "Scale", "0.5").stdout)["value"] == "0.5",
       "read-float")
got = keys(fwtool("defaults", "--file", defaults, "get", "Zoom").stdout)
expect(got == {"value": "2", "type": "float"}, f"get Zoom gives {got}")
expect(keys(fwtool("defaults", "--file", defaults, "get", "Absent").stdout)["type"] == "none", "absent key")
for reader in (load, plistutil_reads):
    stored = reader(defaults)
    expect(stored.get("Count") == 42 and type(stored["Count"]) is int, f"{reader.__name__}: Count an integer")
    expect(stored.get("Zoom") == 2.0 and type(stored["Zoom"]) is float, f"{reader.__name__}: Zoom a real")
    expect(stored.get("Night") is True and stored.get("Name") == "M 33", f"{reader.__name__}: bool and string")
    expect(stored.get("Quality") == 85, f"{reader.__name__}: the default stored")
text = open(defaults, encoding="utf-8").read()
expect(text.count("<key>Quality</key>") == 1, "a default is stored once")
fwtool("defaults", "set", "Standard", "int", "7")
standard = os.path.join(os.environ.get("XDG_CONFIG_HOME", os.path.join(os.environ["HOME"], ".config")),
                        "Fenwarde", "Fenwarde.plist")
expect(os.path.exists(standard) and load(standard).get("Standard") == 7, "the user defaults file")

# Archives: a binary property list that both readers understand; foreign ones refused.
colour = os.path.join(work, "colour.archive")
fwtool("archive", "write-colour", "0.25", "0.5", "1", "0.75", colour)
expect(open(colour, "rb").read().startswith(b"bplist00"), "archives are binary property lists")
for reader in (load, plistutil_reads):
    a = reader(colour)
    expect(a.get("class") == "Colour" and all(type(a[k]) is float for k in ("red", "green", "blue", "alpha")),
           f"{reader.__name__}: colour archive {a}")
back = keys(fwtool("archive", "read", colour).stdout)
expect(back == {"class": "Colour", "red": "0.25", "green": "0.5", "blue": "1", "alpha": "0.75"}, f"read {back}")
foreign = {
    "keyed": {"$archiver": "NSKeyedArchiver", "$version": 100000, "$top": {"root": plistlib.UID(1)},
              "$objects": ["$null", {"NSRGB": b"1 0 0"}]},
    "unknown": {"class": "NSColor", "version": 1, "red": 1.0},
    "wrongtype": {"class": "Colour", "version": 1, "red": "1", "green": 0.0, "blue": 0.0, "alpha": 1.0},
    "integers": {"class": "Colour", "version": 1, "red": 1, "green": 0, "blue": 0, "alpha": 1},
    "huge": {"class": "Colour", "version": 1, "red": 1.0, "green": 0.0, "blue": 0.0, "alpha": 1.0,
             "pad": b"x" * (1 << 20)},
}
for name, root in foreign.items():
    path = os.path.join(work, name + ".archive")
    with open(path, "wb") as f:
        plistlib.dump(root, f, fmt=plistlib.FMT_BINARY)
    expect(fwtool("archive", "read", path, check=False).returncode != 0, f"{name} archive refused")

# Converted property lists keep every type, both ways.
sample = {"Identifier": "Fenwarde", "n": -3, "big": 1 << 40, "x": 0.1, "whole": 2.0, "on": False,
          "data": b"\0\1\2", "when": datetime.datetime(2026, 1, 2, 3, 4, 5),
          "nested": {"list": [1, "two", 3.5, {"deep": True}]}}
for fmt_in, fmt in (("xml", plistlib.FMT_XML), ("binary", plistlib.FMT_BINARY)):
    src = os.path.join(work, f"sample-{fmt_in}.plist")
    with open(src, "wb") as f:
        plistlib.dump(sample, f, fmt=fmt)
    for fmt_out in ("xml", "binary"):
        out = os.path.join(work, f"out-{fmt_in}-{fmt_out}.plist")
        result = keys(fwtool("plist", "convert", src, out, "--format", fmt_out).stdout)
        expect(result["format_in"] == fmt_in, f"format_in={result['format_in']}")
        for reader in (load, plistutil_reads):
            got = reader(out)
            expect(got == sample, f"{fmt_in}->{fmt_out} via {reader.__name__}: {got}")
            expect(type(got["whole"]) is float and type(got["n"]) is int, f"{fmt_in}->{fmt_out}: types kept")
damaged = os.path.join(work, "damaged.plist")
open(damaged, "wb").write(open(os.path.join(work, "sample-binary.plist"), "rb").read()[:40])
done = fwtool("plist", "convert", damaged, os.path.join(work, "never.plist"), "--format", "xml", check=False)
expect(done.returncode != 0 and done.stderr.strip(), "damaged property list fails with a reason")
expect(not os.path.exists(os.path.join(work, "never.plist")), "and leaves no file")
finish()
