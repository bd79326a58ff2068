"""The desktop's trash and creator codes, judged by trash-cli's trash-list and attr's getfattr."""
import os

from fwtool_check import expect, finish, fwtool, keys, run, scratch

work = os.path.realpath(scratch())
victim = os.path.join(work, "snapshot.xml")
open(victim, "w").write("<plist/>")

accepted = keys(fwtool("creator", victim, "Fnwd").stdout)["accepted"]
if accepted == "1":
    value = run("getfattr", "--only-values", "-n", "user.fenwarde.creator", victim).stdout
    expect(value == "Fnwd", f"getfattr shows {value!r}")
else:
    print("extended attributes not kept here: creator check skipped")
expect(keys(fwtool("creator", victim, "toolong").stdout)["accepted"] == "0", "a code of other than 4 characters")

expect(keys(fwtool("trash", victim).stdout)["trashed"] == "1", "trashed=1")
expect(not os.path.exists(victim), "the file left its folder")
listing = run("trash-list", check=False).stdout
expect(victim in listing, f"trash-list shows the old path: {listing!r}")
expect(keys(fwtool("trash", os.path.join(work, "absent")).stdout)["trashed"] == "0", "a missing file is not trashed")
finish()
