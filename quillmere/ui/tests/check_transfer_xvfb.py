#!/usr/bin/python3
"""The transfer windows and context help of the real program under Xvfb, against pyftpdlib on
loopback: "&Download MPCOrb" shows the download window while a throttled transfer runs, its Cancel
stops it and the working orbit file stays as it was; Shift+F1 and a click on the "Settings" tool
button open that button's topic (from the help project's map of a fixture help folder beside the
program) instead of the settings dialog; "&Update MPCOrb" opens the file selection and "Send &MPC
Report..." the mail window. Screenshots of the download, selection and mail windows.

usage: check_transfer_xvfb.py [SCREENSHOT_FOLDER]   (default: a temporary folder)
Screenshots: download.png, download-select.png, mail.png."""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_desktop_xvfb import BIN, SAMPLES, Session, tree, wait_for  # noqa: E402

SERVERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../common/tests/servers")


def accessible(predicate):
    import pyatspi
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "Quillmere":
            found = pyatspi.findDescendant(app, predicate)
            if found:
                return found
    return None


def click(session, node):
    import pyatspi
    x, y, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    session.xdotool("mousemove", str(x + w // 2), str(y + h // 2), "click", "1")


def main():
    servers = []
    with Session(sys.argv[1] if len(sys.argv) > 1 else None) as session:
        try:
            run(session, session.work, servers)
        except Exception:
            print("screen at the failure:", session.screenshot("failure.png"))
            raise
        finally:
            for server in servers:
                server.kill()
                server.wait()


def run(session, work, servers):
    names = session.names

    # The program with a fixture help folder beside it.
    program_dir = os.path.join(work, "bin")
    os.makedirs(os.path.join(program_dir, "help", "Quillmere"))
    for name in ("quillmere", "MPCOrbServers.dat", "VizierServers.dat"):
        shutil.copy(os.path.join(BIN, name), program_dir)
    help_dir = os.path.join(program_dir, "help", "Quillmere")
    files = {"index.html": "<h1>Contents</h1>",
             "7001.html": "<h1>Settings button topic</h1>",
             "Quillmere.hhp": "[OPTIONS]\nTitle=Quillmere\n\n[MAP]\n#include buttons.h\n",
             "buttons.h": "#define MainForm_ToolBtnSettings 7001 ; the tool button\n"}
    for name, text in files.items():
        with open(os.path.join(help_dir, name), "w") as f:
            f.write(text)

    # Working orbit files, the server's (a long one, sent slowly), a report to mail.
    orbits, remote = os.path.join(work, "orbits"), os.path.join(work, "remote", "pub")
    os.makedirs(orbits)
    os.makedirs(remote)
    with open(os.path.join(SAMPLES, "orbits", "MPCOrb.dat")) as f:
        old = f.read()
    with open(os.path.join(orbits, "MPCOrb.dat"), "w") as f:
        f.write(old)
    shutil.copy(os.path.join(SAMPLES, "orbits", "Comet.dat"), orbits)
    with open(os.path.join(remote, "MPCORB.DAT"), "wb") as f:
        f.write(b"x" * (8 << 20))
    with open(os.path.join(work, "MPCReport.txt"), "w") as f:
        f.write("COD XXX\nOBS A. Observer\n")
    ftp = subprocess.Popen(["/usr/bin/python3", os.path.join(SERVERS, "ftp_server.py"), "--root",
                            os.path.join(work, "remote"), "--user", "obs", "--password", "secret",
                            "--rate", "262144"], stdout=subprocess.PIPE, text=True)
    servers.append(ftp)
    port = int(ftp.stdout.readline())

    with open(os.path.join(SAMPLES, "Quillmere.cfg"), encoding="latin-1") as f:
        cfg = "".join(line for line in f if not line.startswith(("OutDir=", "MPCOrbDir=", "CheckAtStart=")))
    cfg = cfg.replace("[Paths]\n", f"[Paths]\nOutDir={work}/\nMPCOrbDir={orbits}/\n")
    cfg += (f"\n[Internet]\nMPCServer=127.0.0.1:{port}\nMPCOrbPath=/pub\nMPCOrbFile=MPCORB.DAT\n"
            "CMTOrbFile=COMET.DAT\nMPCLogin=obs\nMPCPassword=secret\nMPCAdr=obs@mpc.example\n")
    cfg = cfg.replace("[Settings]\n", "[Settings]\nCheckAtStart=0\n")
    with open(session.cfg, "w", encoding="latin-1") as f:
        f.write(cfg)

    def focus(title):
        def focused():
            return subprocess.run(["xdotool", "search", "--name", title, "windowfocus", "--sync"],
                                  env=session.env, capture_output=True, timeout=10).returncode == 0
        wait_for(focused, title + " to take the focus", show=names)

    def internet(key):
        session.focus()
        click(session, accessible(lambda n: n.name == "Internet"))
        time.sleep(0.8)
        session.xdotool("key", key)

    session.start(cwd=work, program=os.path.join(program_dir, "quillmere"))
    wait_for(lambda: "Quillmere for Windows" in names(), "the main window")

    # The download window in mid-transfer; its Cancel stops the transfer.
    internet("d")
    status = lambda: accessible(lambda n: n.getRoleName() == "label" and "kB of" in (n.name or ""))
    wait_for(status, "the download window's progress text", show=names)
    time.sleep(1)
    session.screenshot("download.png")
    cancel = accessible(lambda n: n.getRoleName() == "push button" and n.name == "Cancel"
                        and n.parent is not None and n.parent.name == "Download")
    assert cancel is not None, names()
    click(session, cancel)
    for box in ("Download failed", "Error downloading MPCOrb database."):
        wait_for(lambda: any(box in (n or "") for n in names()), box, show=names)
        focus("^(Error|File Download)$")
        session.xdotool("key", "Return")
        time.sleep(0.5)
    with open(os.path.join(orbits, "MPCOrb.dat")) as f:
        assert f.read() == old, "the working orbit file changed"
    assert sorted(os.listdir(orbits)) == ["Comet.dat", "MPCOrb.dat"], os.listdir(orbits)
    print("download window: progress shown, cancelled, working file kept")

    # The file selection of "&Update MPCOrb".
    internet("u")
    wait_for(lambda: "Select Files" in names(), "the file selection", show=names)
    time.sleep(0.5)
    session.screenshot("download-select.png")
    focus("^Select Files$")
    session.xdotool("key", "Escape")
    wait_for(lambda: "Select Files" not in names(), "the selection to close")

    # The mail window, filled from the report.
    internet("m")
    wait_for(lambda: "Send MPC Report" in names(), "the mail window", show=names)
    time.sleep(0.5)
    session.screenshot("mail.png")
    mail_to = accessible(lambda n: n.name == "MailTo")
    assert mail_to is not None and mail_to.queryText().getText(0, -1) == "obs@mpc.example"
    click(session, accessible(lambda n: n.getRoleName() == "push button" and n.name == "Cancel"
                              and n.parent is not None and n.parent.name == "Send MPC Report"))
    wait_for(lambda: "Send MPC Report" not in names(), "the mail window to close")
    print("selection and mail windows shown")

    # Shift+F1, then a click on the "Settings" tool button: its topic, not the dialog.
    session.focus()
    session.xdotool("key", "shift+F1")
    time.sleep(0.5)
    button = accessible(lambda n: n.getRoleName() == "push button" and n.name == "Edit Program Settings")
    assert button is not None, names()
    click(session, button)

    def text_of(node):
        try:
            return node.queryText().getText(0, -1)
        except NotImplementedError:
            return ""

    def topic_shown():
        window = subprocess.run(["xdotool", "search", "--name", "^Quillmere Help$"], env=session.env,
                                capture_output=True)
        return window.returncode == 0 and accessible(
            lambda n: "Settings button topic" in text_of(n)) is not None

    wait_for(topic_shown, "the tool button's topic", show=names)
    assert not any(n.startswith("Program Settings - ") for n in names()), "the click ran the command"
    print("context help: Shift+F1 and a click open the tool button's topic")

    # Closing the main window also closes the help window left open.
    session.quit()


if __name__ == "__main__":
    main()
