"""qmtool mpcorb-download and mpcorb-update against a real FTP server (pyftpdlib) on loopback:
the archive (written by Python's zipfile) and the comet file arrive byte for byte, the archive is
unpacked over the working file of another name case and removed, the list reloads with the
count of the files, an update file merges, and a refused login changes nothing."""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

SOURCE = Path(os.environ["SKY_SOURCE_DIR"])
QMTOOL = Path(os.environ["SKY_BIN_DIR"]) / "qmtool"
ORBITS = SOURCE / "quillmere/core/tests/data/orbits"
FTP_SERVER = SOURCE / "common/tests/servers/ftp_server.py"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def run(*args):
    result = subprocess.run([str(QMTOOL), *args], capture_output=True, text=True)
    values = dict(line.split("=", 1) for line in result.stdout.splitlines() if "=" in line)
    return result, values


def main():
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        remote, local = tmp / "root/pub/MPCORB", tmp / "orbits"
        remote.mkdir(parents=True)
        local.mkdir()
        with zipfile.ZipFile(remote / "MPCORB.ZIP", "w", zipfile.ZIP_DEFLATED) as z:
            z.write(ORBITS / "MPCOrb.dat", "MPCORB.DAT")
        shutil.copy(ORBITS / "Comet.dat", remote / "COMET.DAT")
        old = b"old minor-planet file\n"
        (local / "MPCOrb.dat").write_bytes(old)

        server = subprocess.Popen(["/usr/bin/python3", str(FTP_SERVER), "--root", str(tmp / "root"),
                                   "--user", "obs", "--password", "secret"],
                                  stdout=subprocess.PIPE, text=True)
        try:
            port = int(server.stdout.readline())

            def config(password):
                cfg = tmp / "Quillmere.cfg"
                cfg.write_text(f"[Paths]\nMPCOrbDir={local}/\n[Internet]\n"
                               f"MPCServer=127.0.0.1:{port}\nMPCOrbPath=/pub/MPCORB\n"
                               f"MPCLogin=obs\nMPCPassword={password}\n")
                return str(cfg)

            result, _ = run("mpcorb-download", "--cfg", config("wrong"))
            check(result.returncode == 1, "refused login fails")
            check((local / "MPCOrb.dat").read_bytes() == old, "refused login keeps the old file")
            check(sorted(p.name for p in local.iterdir()) == ["MPCOrb.dat"], "nothing else lands")

            _, expected = run("orbits", "--dir", str(ORBITS))
            result, values = run("mpcorb-download", "--cfg", config("secret"))
            check(result.returncode == 0, f"download: {result.stderr}")
            check(values.get("count") == expected["count"], f"count {values} vs {expected}")
            check((local / "MPCOrb.dat").read_bytes() == (ORBITS / "MPCOrb.dat").read_bytes(),
                  "minor-planet file byte for byte, under the working name")
            check((local / "COMET.DAT").read_bytes() == (ORBITS / "Comet.dat").read_bytes(),
                  "comet file byte for byte")
            check(sorted(p.name for p in local.iterdir()) == ["COMET.DAT", "MPCOrb.dat"],
                  f"archive removed: {sorted(p.name for p in local.iterdir())}")

            ceres = next(l for l in (ORBITS / "MPCOrb.dat").read_text().splitlines()
                         if l.startswith("00001 "))
            (remote / "DAILY.DAT").write_text(ceres[:8] + " 3.40" + ceres[13:] + "\n"
                                              + "00011" + ceres[5:] + "\n")
            result, values = run("mpcorb-update", "--cfg", config("secret"), "--select", "daily")
            check(result.returncode == 0, f"update: {result.stderr}")
            check(values.get("updated") == "1" and values.get("added") == "1", f"update {values}")
            check(values.get("count") == str(int(expected["count"]) + 1), f"count after {values}")
        finally:
            server.kill()
            server.wait()
    if failures:
        sys.exit(1)
    print("mpcorb download and update: ok")


main()
