"""qmtool refstars and fetch against a loopback HTTP server: the online answer is fetched once
and reused for the repeated field; a failed download leaves no output file."""
import os
import subprocess
import sys
import tempfile

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
QMTOOL = os.path.join(os.environ["SKY_BIN_DIR"], "qmtool")


def row(fields):
    line = list('<A HREF="x"><EM>    1</EM></A>' + " " * 90)
    anchor = "".join(line).find("</EM></A>")
    for offset, text in fields:
        line[anchor + offset:anchor + offset + len(text)] = text
    return "".join(line) + "\n"


def main():
    work = tempfile.mkdtemp()
    os.makedirs(os.path.join(work, "root", "viz-bin"))
    answer = "<PRE>\n" + row([(11, "187.500000"), (23, " -0.500000"), (34, "      0"), (42, "      0"),
                              (51, "14.20"), (58, "13.10"), (65, "14.40"), (72, "13.30")]) + "</PRE>\n"
    with open(os.path.join(work, "root", "viz-bin", "VizieR"), "w") as f:
        f.write(answer)
    log = os.path.join(work, "requests.log")
    server = subprocess.Popen(["/usr/bin/python3", os.path.join(SOURCE, "common", "tests", "servers", "http_server.py"),
                               "--root", os.path.join(work, "root"), "--log", log], stdout=subprocess.PIPE, text=True)
    try:
        port = int(server.stdout.readline())
        cfg = os.path.join(work, "Quillmere.cfg")
        with open(cfg, "w") as f:
            f.write("[Settings]\nCatalog=2\nColor=R\nMinMag=18.0\n[Catalogs]\nUSNOB1Mode=0\n"
                    "[Internet]\nVizierServer=127.0.0.1:%d\n" % port)
        run = subprocess.run([QMTOOL, "refstars", "--cfg", cfg, "--field", "12.5", "-0.5", "30", "15",
                              "--field", "12.5", "-0.5", "30", "15"], capture_output=True, text=True)
        failures = []
        block = "ra_deg,dec_deg,mag\n187.500000000,-0.500000000,13.200000763\n"
        if run.returncode != 0 or run.stdout != block * 2:
            failures.append("refstars output: %r %r" % (run.stdout, run.stderr))
        with open(log) as f:
            requests = f.read().splitlines()
        if len(requests) != 1:
            failures.append("expected one request, got %r" % requests)

        out = os.path.join(work, "fetched")
        run = subprocess.run([QMTOOL, "fetch", "http://127.0.0.1:%d/viz-bin/VizieR" % port, out],
                             capture_output=True, text=True)
        if run.returncode != 0 or run.stdout != "bytes=%d\n" % len(answer) or open(out).read() != answer:
            failures.append("fetch: %r %r" % (run.stdout, run.stderr))
        missing = os.path.join(work, "missing")
        run = subprocess.run([QMTOOL, "fetch", "http://127.0.0.1:%d/nothing" % port, missing],
                             capture_output=True, text=True)
        if run.returncode == 0 or os.path.exists(missing) or not run.stderr.startswith("qmtool fetch: "):
            failures.append("fetch of a missing file: %r" % run.stderr)
    finally:
        server.kill()
        server.wait()
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
