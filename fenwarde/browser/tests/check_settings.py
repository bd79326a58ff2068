"""The settings in the user defaults, read with plistlib after fwtool survey runs: the first
start stores the 30 defaults under "NGCCatalog_params", a save and load changes nothing, a
stored survey id outside the pop-up selects its first survey, unknown keys are dropped. A saved
colour skin holds its 14 keys, the identifier and the date stamp."""
import os
import plistlib

from survey_fixture import SurveyServer, scratch, survey
from fwtool_check import expect, finish

KEYS = ["Camera Angle Correction BOOL", "Camera Overlay BOOL", "Camera Reset on Open BOOL", "Zoom Percent on Open",
        "Colorize BOOL", "Show Grid BOOL", "Show Labels BOOL", "Camera Angle", "Camera Focal Length mm",
        "Camera Horz Offset", "Camera ID", "Camera Reference Angle", "Camera Vert Offset", "DSS Survey ID",
        "DSS Image Height arcmin", "DSS Image Width arcmin", "Camera Fill Color", "Camera Stroke Color",
        "Colorize White Color", "Colorize Gray Color", "Colorize Gray Value", "Colorize Black Color", "Grid Color",
        "IC Label Color", "Messier Label Color", "NGC Label Color", "Star Label Color", "Hipparcos", "Magnitudes",
        "Opacity Using Magnitude"]


def stored(config):
    with open(os.path.join(config, "Fenwarde", "Fenwarde.plist"), "rb") as f:
        return plistlib.load(f)


with SurveyServer() as server:
    config = scratch()
    survey(server.address, config=config)
    first = stored(config)
    params = first["NGCCatalog_params"]
    expect(sorted(params) == sorted(KEYS), f"the 30 settings keys: {sorted(set(params) ^ set(KEYS))}")
    expect(params["DSS Survey ID"] == 2 and params["DSS Image Width arcmin"] == 60.0 and
           params["Zoom Percent on Open"] == 50.0 and params["Camera ID"] == "SBIG ST-2000XM TC237" and
           params["Colorize Gray Value"] == 0.5, f"the defaults: {params}")
    expect(first["DSS Server"] == server.address, "the server setting is kept")

    survey(server.address, config=config)
    expect(stored(config)["NGCCatalog_params"] == params, "a save and load cycle changes nothing")

    for survey_id in (0, 1, 9):
        settings = stored(config)
        settings["NGCCatalog_params"]["DSS Survey ID"] = survey_id
        settings["NGCCatalog_params"]["Not A Setting"] = "ignored"
        with open(os.path.join(config, "Fenwarde", "Fenwarde.plist"), "wb") as f:
            plistlib.dump(settings, f)
        before = len(server.requests())
        survey(server.address, config=config)
        queries = server.requests()[before:]
        expect(len(queries) == 2 and all("v=poss2ukstu_red&" in q for q in queries),
               f"stored id {survey_id} selects the first survey: {queries}")
        expect("Not A Setting" not in stored(config)["NGCCatalog_params"], "unknown keys are not kept")
with SurveyServer() as server:
    skin_file = os.path.join(scratch(), "skin.xml")
    survey(server.address, "--color-skin-out", skin_file)
    with open(skin_file, "rb") as f:
        head = f.read(511)
        f.seek(0)
        skin = plistlib.load(f)
    skin_keys = KEYS[-14:]
    expect(sorted(skin) == sorted(skin_keys + ["Fenwarde Identifier", "Date Stamp"]), f"the skin's keys: {sorted(skin)}")
    expect(skin["Fenwarde Identifier"] == "Fenwarde Color File" and b"Fenwarde Color File" in head,
           "the skin says its kind in its first bytes")
    expect(skin["Colorize Gray Value"] == 0.5, f"the skin's grey value: {skin['Colorize Gray Value']}")
finish()
