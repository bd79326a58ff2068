"""The survey road against the loopback survey server, through fwtool survey: the queries,
byte for byte as built here independently from the catalogue and the positions; the failures
and their texts, alerts and lights; and what a load leaves in the parameters."""
import os
import plistlib
import subprocess
import time

from survey_fixture import GIF, HEADER, SurveyServer, catalogue_line, fwtool, keys, scratch, survey
from fwtool_check import expect, finish

SURVEYS = {2: "poss2ukstu_red", 3: "poss2ukstu_blue", 4: "poss2ukstu_ir", 5: "dss1", 6: "phase2_gsc1"}


def sexagesimal(ra_deg, dec_deg):
    """r and d of the query: the position rounded as the browser keeps it (0.1 s, 0.1")."""
    t = round(ra_deg / 15 * 36000)
    r = f"{t // 36000:02d}:{t % 36000 // 600:02d}:{t % 600 / 10:04.1f}"
    u = round(abs(dec_deg) * 36000)
    sign = "-" if dec_deg < 0 else "+"
    d = f"{sign}{u // 36000:02d}:{u % 36000 // 600:02d}:{u % 600 / 10:04.1f}"
    return r, d


def clamp(v):
    return 60.0 if v >= 60 or v != v else 4.0 if v <= 4 else v


def expected_pair(ra, dec, width, height, tag):
    r, d = sexagesimal(ra, dec)
    common = f"/cgi-bin/dss_search?v={SURVEYS[tag]}&r={r}&d={d}&e=J2000"
    return {common + "&h=5&w=5&f=FITS&c=none", common + f"&h={clamp(height):.2f}&w={clamp(width):.2f}&f=GIF&c=none"}


def pairs(requests):
    """The logged requests, two a request (the header and the image go at once)."""
    return [set(requests[i:i + 2]) for i in range(0, len(requests), 2)]


# --- the queries: the start-up fetch of Messier 31, then a table of positions, surveys and sizes
m31 = catalogue_line("M031").split(":")[1].split()
POSITIONS = [
    (10.684791, 41.269056, 60, 60, 2),
    (217.4833, -62.6847, 0.5, 75, 3),  # sizes clamped: h=60.00, w=4.00
    (83.8221, -5.3911, 12.25, 30.5, 4),
    (0.0, -(1 + 1 / 60), 4.01, 59.99, 5),  # Dec -01 01 00
    (359.99, 89.5, 10, 10, 6),
    (120.5, -0.0001, 5, 7.5, 2),  # south by a hair: rounds to -00:00:00.4
]
for environment in ({}, {"LC_ALL": "de_DE.UTF-8", "LANG": "de_DE.UTF-8"}):
    with SurveyServer() as server:
        startup = survey(server.address, extra_env=environment)
        expect(pairs(server.requests()) == [expected_pair(float(m31[0]), float(m31[1]), 60, 60, 2)],
               f"start-up queries {environment}: {server.requests()}")
        expect(startup["name"] == "M031" and startup["request.1.loaded"] == "1", f"start-up loads M31: {startup}")
    with SurveyServer() as server:
        args = []
        for p in POSITIONS:
            args += ["--request", ",".join(map(str, p))]
        survey(server.address, *args, extra_env=environment)
        got = pairs(server.requests())
        for i, p in enumerate(POSITIONS):
            expect(i < len(got) and got[i] == expected_pair(*p), f"query {p} {environment}: {got[i] if i < len(got) else None}")
half = [r for r in expected_pair(*POSITIONS[1]) if "GIF" in r][0]
expect("&h=60.00&w=4.00&" in half, f"width 0.5, height 75: {half}")
dec = [r for r in expected_pair(*POSITIONS[3]) if "GIF" in r][0]
expect("&d=-01:01:00.0&" in dec, f"Dec -01 01 00: {dec}")

# --- the road's cases: each runs a good request first, then the case; what failed leaves the
# first image, its solution and its parameters.
plate = keys(fwtool("plate", HEADER, "--size", "100", "100").stdout)
GOOD = "--request", "217.4833,-62.6847,10,10,2"
CASE = "--request", "83.8221,-5.3911,10,10,2"
NOT_IMAGE = "DSS Server could not provide image."
CONNECTION = "DSS Image Connection failed"
HEADER_FAILED = "DSS FITS Header Connection failed"
cases = [
    # name, header modes, image modes, loaded, status starts, alert, solution after, name after
    ("header in pieces, bytes after END", "ok,pieces", "ok", "[ DSS image: ", "", "1", "M042#"),
    ("image before its header", "ok,late", "ok", "[ DSS image: ", "", "1", "M042#"),
    ("header never ending", "ok,endless", "ok", "[ No plate solution for this image ]", HEADER_FAILED, "0", "M042#"),
    ("header 404", "ok,404", "ok", "[ No plate solution for this image ]", "", "0", "M042#"),
    ("header past 1 MiB without END", "ok,huge", "ok", "[ No plate solution for this image ]", "", "0", "M042#"),
    ("image 404", "ok", "ok,404", "[ Download successful", NOT_IMAGE, "1", "NGC5617#"),
    ("image 500", "ok", "ok,500", "[ Download successful", NOT_IMAGE, "1", "NGC5617#"),
    ("image is no image", "ok", "ok,text", "[ Download successful", NOT_IMAGE, "1", "NGC5617#"),
    ("image cut off", "ok", "ok,cut", "[ DSS connection failed (", CONNECTION, "1", "NGC5617#"),
    ("image stalls", "ok", "ok,stall", "[ DSS connection failed (", CONNECTION, "1", "NGC5617#"),
]
for name, header_modes, image_modes, status, alert, solution, object_name in cases:
    with SurveyServer(header_modes=header_modes, image_modes=image_modes) as server:
        out = survey(server.address, *GOOD, *CASE)
        lines = server.lines()
        for _ in range(30):  # the server notices a closed connection within 0.2 s
            if "closed by the client" in lines or not any(m in header_modes for m in ("pieces", "endless", "huge")):
                break
            time.sleep(0.1)
            lines = server.lines()
    first_name = out["name"]
    expect(out["request.2.status"].startswith(status), f"{name}: status {out['request.2.status']!r}")
    expect(out["request.2.alert"] == alert, f"{name}: alert {out['request.2.alert']!r}")
    expect(out["request.2.light"] == "greenLight", f"{name}: light {out['request.2.light']}")
    expect(out["has_image"] == "1" and out["plate_solution"] == solution, f"{name}: image and solution {out}")
    expect(first_name == object_name, f"{name}: name {first_name}")
    if solution == "1" and object_name == "NGC5617#":
        expect(out["object_ra_deg"] == plate["object_ra_deg"][:len(out["object_ra_deg"])] or
               abs(float(out["object_ra_deg"]) - float(plate["object_ra_deg"])) < 1e-5,
               f"{name}: the first image's solution stays: {out['object_ra_deg']} vs {plate['object_ra_deg']}")
    if "pieces" in header_modes or "endless" in header_modes or "huge" in header_modes:
        expect("closed by the client" in lines, f"{name}: the header connection is closed: {lines}")

# A refused connection: nothing listens on the port.
with SurveyServer() as server:
    port = server.address
out = survey(port)
expect(out["request.1.status"].startswith("[ DSS connection failed (") and out["request.1.alert"] == CONNECTION,
       f"refused: {out}")
expect(out["has_image"] == "0" and out["plate_solution"] == "0", f"refused leaves no image: {out}")

# The same button aborts: no second request goes out.
with SurveyServer(image_modes="stall") as server:
    out = survey(server.address, "--abort-after-ms", "700", timeout_s="30")
    requests = server.requests()
expect(out["request.1.status"] == "[ DSS download aborted ]" and out["request.1.light"] == "greenLight",
       f"abort: {out}")
expect(out["request.1.alert"] == "" and len(requests) == 2, f"abort sends nothing more: {requests}")

# --- what a load leaves: the served GIF as it came, a JPEG at quality 90, the plate solution.
work = scratch()
params_file = os.path.join(work, "params.xml")
with SurveyServer() as server:
    out = survey(server.address, "--params-out", params_file)
with open(params_file, "rb") as f:
    params = plistlib.load(f)
with open(GIF, "rb") as f:
    expect(params["Image Data"] == f.read(), "Image Data is the served GIF")
jpeg = os.path.join(work, "rgb.jpg")
with open(jpeg, "wb") as f:
    f.write(params["RGB Image Data"])
identified = subprocess.run(["identify", "-format", "%m %Q %[colorspace]", jpeg], capture_output=True, text=True).stdout
expect(identified.startswith("JPEG 90"), f"RGB Image Data of a grey GIF is JPEG at quality 90: {identified}")
wcs_file = os.path.join(work, "wcs.bin")
fwtool("plate", HEADER, "--size", out["image_width"], out["image_height"], "--wcs-out", wcs_file)
with open(wcs_file, "rb") as f:
    expect(params["DSS WorldCoor"] == f.read(), "DSS WorldCoor is fwtool plate's record for the served header")
finish()
