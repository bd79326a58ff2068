"""The image cache on the survey road, through fwtool survey --cache against the loopback survey
server: a downloaded and added image answers the same query again with no request to the server,
Option inverts the use-cache switch, and failed downloads leave the cache folder byte-identical
and the shown image as it was."""
import glob
import hashlib
import os
import plistlib

from survey_fixture import SurveyServer, scratch, survey
from fwtool_check import expect, finish

CACHED = "10.684791,41.269056,30,30,2"  # Messier 31
OTHER = "83.8221,-5.3911,20,20,2"  # the Orion nebula, never cached


def folder_state(folder):
    """Every file of the folder with the SHA-256 of its bytes."""
    state = {}
    for path in sorted(glob.glob(os.path.join(folder, "**"), recursive=True)):
        if os.path.isfile(path):
            with open(path, "rb") as f:
                state[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    return state


cache = os.path.join(scratch(), "cache")
os.makedirs(cache)
config = scratch()

# Downloaded, then added: one entry, read by plistlib, holding the query and the plate.
with SurveyServer() as server:
    first = survey(server.address, "--cache", cache, "--add", "--request", CACHED, config=config)
    expect(first["request.1.source"] == "server" and first["request.1.loaded"] == "1", f"downloaded: {first}")
    expect(len(server.requests()) == 2, f"header and image requested: {server.requests()}")
entries = [p for p in glob.glob(os.path.join(cache, "*.xml")) if "Index" not in os.path.basename(p)]
expect(len(entries) == 1, f"one entry stored: {sorted(os.listdir(cache))}")
if entries:
    with open(entries[0], "rb") as f:
        entry = plistlib.load(f)
    expect(entry.get("Fenwarde Identifier") == "Fenwarde Cache File", "the entry is a cache file")
    expect(len(entry.get("DSS WorldCoor", b"")) == 440, "the entry keeps the plate solution")
    expect(entry.get("DSS Survey ID") == 2, f"the entry keeps the survey: {entry.get('DSS Survey ID')}")

# The same query again: answered from the cache, no request reaches the server.
with SurveyServer() as server:
    again = survey(server.address, "--cache", cache, "--request", CACHED, config=config)
    expect(server.requests() == [], f"no request for a cached query: {server.requests()}")
expect(again["request.1.source"] == "cache" and again["request.1.loaded"] == "1", f"from the cache: {again}")
expect(again["plate_solution"] == "1" and again["object_ra_deg"] == first["object_ra_deg"]
       and again["object_dec_deg"] == first["object_dec_deg"], f"the cached plate: {again} vs {first}")
expect(again["name"] == first["name"] == "M031", f"the name: {again['name']}")

# Option held: the switch inverted, the server asked.
with SurveyServer() as server:
    inverted = survey(server.address, "--cache", cache, "--option", "--request", CACHED, config=config)
    expect(len(server.requests()) == 2, f"Option asks the server: {server.requests()}")
expect(inverted["request.1.source"] == "server", f"Option inverts the cache switch: {inverted}")

# Failures after a cached load: the folder unchanged, the cached image still shown.
cached_only = survey("127.0.0.1:9", "--cache", cache, "--request", CACHED, config=config)
before = folder_state(cache)
refused = SurveyServer()
refused.stop()
for mode, address in (("404", None), ("cut", None), ("refused", refused.address)):
    with SurveyServer(image_modes=mode if address is None else "ok") as server:
        out = survey(address or server.address, "--cache", cache, "--add", "--request", CACHED, "--request", OTHER,
                     config=config)
    expect(out["request.1.source"] == "cache" and out["request.2.source"] == "none", f"{mode}: sources {out}")
    expect(out["image_sha256"] == cached_only["image_sha256"] and out["has_image"] == "1",
           f"{mode}: the cached image stays shown")
    expect(folder_state(cache) == before, f"{mode}: the cache folder is byte-identical")

finish()
