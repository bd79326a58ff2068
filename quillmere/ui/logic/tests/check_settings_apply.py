"""The settings dialog's checks and store through `qmtool settings-apply`: the range edge cases,
server-list records, change tracking, and the files it writes read back with configparser."""
import configparser
import os
import subprocess
import sys
import tempfile
from pathlib import Path

QMTOOL = Path(os.environ["SKY_BIN_DIR"]) / "qmtool"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


# The first lines hold the default servers, so an untouched dialog changes nothing.
MPC_SERVERS = "Harvard;cfa-ftp.harvard.edu;/pub/MPCORB;;\nMirror;ftp.example;/orb;anonymous;me@home\n"
VIZIER_SERVERS = "CDS;vizier.u-strasbg.fr;/viz-bin/VizieR\nMA;ma.example;/ma\nNOSEMI\nA;B\nAB;x;y\nABC;B;C\n"


def fixture(root, cfg_text="", servers=True):
    root.mkdir(parents=True)
    program = root / "program"
    program.mkdir()
    if servers:
        (program / "MPCOrbServers.dat").write_text(MPC_SERVERS)
        (program / "VizierServers.dat").write_text(VIZIER_SERVERS)
    ini, cfg = root / "Quillmere.ini", root / "Quillmere.cfg"
    ini.write_text(f"[CFGFile]\nFile={cfg}\n")
    cfg.write_text("[Settings]\nApertureRadius=4\nMinFWHM=1.00\n" + cfg_text +
                   f"[Paths]\nCCDDir={root}/\nMPCOrbDir={root}/\nOutDir={root}/\n")
    # A first save gives the dialog a complete file to compare against.
    run(root, [], save=True)
    return ini, cfg


def run(root, assignments, save=False):
    args = [str(QMTOOL), "settings" if save else "settings-apply", "--ini", str(root / "Quillmere.ini"),
            "--cfg", str(root / "Quillmere.cfg")]
    args += ["--save"] if save else ["--program-dir", str(root / "program")] + assignments
    p = subprocess.run(args, capture_output=True, text=True)
    out = dict(line.split("=", 1) for line in p.stdout.splitlines() if "=" in line)
    return p.returncode, out, p.stderr


def read_cfg(cfg):
    parser = configparser.ConfigParser(interpolation=None, strict=False)
    parser.optionxform = str
    parser.read(cfg, encoding="latin-1")
    return parser


with tempfile.TemporaryDirectory() as tmp:
    tmp = Path(tmp)
    # (name, cfg extra, assignments, failing control or None, page, expected cfg values)
    cases = [
        ("lower-case code", "[ObservingSite]\nMPCCode=123\n[Settings]\n", ["MPCCode=xxx"], None, "", {("ObservingSite", "MPCCode"): "XXX"}),
        ("code A12", "", ["MPCCode=A12"], None, "", {("ObservingSite", "MPCCode"): "A12"}),
        ("code 12A", "", ["MPCCode=12A"], "MPCCode", "Observing Site", {}),
        ("code A1B2 new format", "NewFormat=1\n", ["MPCCode=A1B2"], "MPCCode", "Observing Site", {}),
        ("code AB12 old format", "", ["MPCCode=AB12"], "MPCCode", "Observing Site", {}),
        ("code AB12 new format", "NewFormat=1\n", ["MPCCode=AB12"], None, "",
         {("ObservingSite", "MPCCode"): "AB12"}),
        ("observatory 261", "", ["MPCCode=261"], None, "", {("ObservingSite", "CCDCode"): "P"}),
        ("longitude 180 east", "", ["Longitude=180", "East=1"], None, "",
         {("ObservingSite", "Longitude"): "-180.0000"}),
        ("latitude 90", "", ["Latitude=90"], "Latitude", "Observing Site", {}),
        ("latitude south", "", ["Latitude=45,5", "South=1"], None, "",
         {("ObservingSite", "Latitude"): "-45.5000"}),
        ("height -300", "", ["Height=-300"], None, "", {("ObservingSite", "Height"): "-300.0"}),
        ("height 5000", "", ["Height=5000"], "Height", "Observing Site", {}),
        ("FWHM equal to aperture", "", ["MinFWHM=4"], "MinFWHM", "Program", {}),
        ("FWHM under the new aperture", "", ["ApertureRadius=6", "MinFWHM=5.5"], None, "",
         {("Settings", "ApertureRadius"): "6", ("Settings", "MinFWHM"): "5.50"}),
        ("NoMatch 0", "", ["NoMatch=0"], None, "", {("Settings", "NoMatch"): "0"}),
        ("NoMatch 5", "", ["NoMatch=5"], "NoMatch", "Program", {}),
        ("NoMatch 10", "", ["NoMatch=10"], None, "", {("Settings", "NoMatch"): "10"}),
        ("AlignPixels 0", "AlignPixels=200\n", ["AlignPixels=0"], None, "",
         {("Settings", "AlignPixels"): "0"}),
        ("AlignPixels 50", "", ["AlignPixels=50"], "AlignPixels", "Program", {}),
        ("pixel 9.0 um", "PixelWide=0.0240\n", ["PixelWide=9.0"], None, "",
         {("Settings", "PixelWide"): "0.0090"}),
        ("pixel not a number", "", ["PixelWide=9x"], "PixelWide", "CCD", {}),
        ("record A;B", "", ["VizierServerName=A"], None, "",
         {("Internet", "VizierServer"): "", ("Internet", "VizierPath"): "B"}),
        ("record A;B;C", "", ["VizierServerName=ABC"], None, "",
         {("Internet", "VizierServer"): "B", ("Internet", "VizierPath"): "C"}),
        ("orbit server record", "", ["MPCServerName=Mirror"], None, "",
         {("Internet", "MPCServer"): "ftp.example", ("Internet", "MPCOrbPath"): "/orb"}),
        ("line without ;", "[Internet]\nVizierServer=kept\n[Settings]\n", ["VizierServerName=NOSEMI"],
         None, "", {("Internet", "VizierServer"): "kept"}),
        ("port not a number", "", ["MailPort=2a5"], "MailPort", "Internet", {}),
        ("output folder too short", "", ["OutDir=/"], "OutDir", "Environment", {}),
        ("catalogue list position", "", ["Catalog=4"], None, "", {("Settings", "Catalog"): "6"}),
        ("a failed check stores nothing before it", "", ["MPCCode=A12", "Height=5000"], "Height",
         "Observing Site", {("ObservingSite", "MPCCode"): "XXX"}),
    ]
    for n, (name, extra, assignments, failing, page, expected) in enumerate(cases):
        root = tmp / f"case{n}"
        ini, cfg = fixture(root, extra)
        before = (ini.read_bytes(), cfg.read_bytes())
        rc, out, err = run(root, assignments)
        check(rc == 0, f"{name}: exit {rc} {err}")
        if failing:
            check(out.get("result") == "failed" and out.get("control") == failing and
                  out.get("page") == page, f"{name}: {out}")
            check((ini.read_bytes(), cfg.read_bytes()) == before, f"{name}: files changed")
        else:
            changed = "0" if name == "line without ;" else "1"  # no record: nothing to take
            check(out.get("result") == "ok" and out.get("settings_changed") == changed,
                  f"{name}: {out}")
        stored = read_cfg(cfg)
        for (section, key), value in expected.items():
            got = stored.get(section, key, fallback=None)
            check(got == value, f"{name}: {section}/{key} = {got!r}, expected {value!r}")

    # Nothing changed: nothing asked, nothing written; the pixel size shows again as 9.0.
    root = tmp / "unchanged"
    ini, cfg = fixture(root, "PixelWide=0.0090\n")
    before = (ini.read_bytes(), cfg.read_bytes())
    rc, out, err = run(root, ["PixelWide=9.0"])
    check(out.get("settings_changed") == "0" and out.get("colors_changed") == "0", f"unchanged: {out}")
    check("Save changes?" not in err, "unchanged: asked to save")
    check((ini.read_bytes(), cfg.read_bytes()) == before, "unchanged: files rewritten")

    # One colour: both flags, the question, and the colour in the file.
    rc, out, err = run(root, ["Color3=65535"])
    check(out.get("settings_changed") == "1" and out.get("colors_changed") == "1", f"colour: {out}")
    check("Save changes?" in err, "colour: no question")
    check(read_cfg(cfg).get("Settings", "Color3") == "65535", "colour: not stored")

    # UCAC 2 with the B band: the warning, and the values are taken.
    rc, out, err = run(root, ["Catalog=3", "Color=B"])
    check("The UCAC 2 catalogue has no B magnitudes." in err and out.get("result") == "ok",
          f"colour band: {out} {err}")
    check(read_cfg(cfg).get("Settings", "Color") == "B", "colour band: band not stored")

    # A missing catalogue-server list: named in a warning; the mail fields are still stored.
    root = tmp / "missing-list"
    ini, cfg = fixture(root)
    (root / "program" / "VizierServers.dat").unlink()
    rc, out, err = run(root, ["MPCServerName=Mirror", "MailServer=smtp.example", "ProxyPort=8080"])
    check("VizierServers.dat" in err and out.get("result") == "ok", f"missing list: {out} {err}")
    stored = read_cfg(cfg)
    check(stored.get("Internet", "MailServer") == "smtp.example" and
          stored.get("Internet", "ProxyPort") == "8080" and
          stored.get("Internet", "MPCServer") == "ftp.example", "missing list: fields dropped")

    # Harness errors: an unknown key, a value a radio group cannot hold, a missing file.
    for args, what in [(["NoSuchKey=1"], "unknown key"), (["Color=X"], "radio value")]:
        rc, _, _ = run(root, args)
        check(rc != 0, f"{what}: exit 0")
    rc = subprocess.run([str(QMTOOL), "settings-apply", "--ini", str(root / "none.ini"), "--cfg",
                         str(cfg)], capture_output=True).returncode
    check(rc != 0, "missing ini: exit 0")

sys.exit(1 if failures else 0)
