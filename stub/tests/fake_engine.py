#!/usr/bin/python3
"""A stand-in for the setup engine, packed into test setups as Engine.exe.

Appends one JSON line to $FAKE_ENGINE_LOG: its path, arguments, folder and a few environment
variables. Holds its dialog lock (the window class ".SDialog_Class_Name." + its /TH_ID= value)
for $FAKE_ENGINE_HOLD seconds in a child that outlives it, as an engine's windows may. With
$FAKE_ENGINE_OK=1 deletes the hand-shake atom. Exits with $FAKE_ENGINE_EXIT (a negative value
kills itself with that signal).
"""
import fcntl
import hashlib
import json
import os
import signal
import sys
import time

args = sys.argv[1:]
runtime = os.environ["XDG_RUNTIME_DIR"]
thread = next((a[len("/TH_ID="):] for a in args if a.startswith("/TH_ID=")), "")
record = {"program": sys.argv[0], "args": args, "cwd": os.getcwd(),
          "env": {k: os.environ.get(k, "") for k in ("TMPDIR", "HOME", "XDG_RUNTIME_DIR")},
          "atom_present": os.path.exists(os.path.join(runtime, "AutoUpdateAtomTokenByOrlisk" + thread)),
          "folder_files": sorted(os.listdir(os.path.dirname(os.path.abspath(sys.argv[0]))))}
with open(os.environ["FAKE_ENGINE_LOG"], "a") as log:
    log.write(json.dumps(record) + "\n")

hold = float(os.environ.get("FAKE_ENGINE_HOLD", "0"))
if hold > 0:
    name = "class-" + hashlib.sha256((".SDialog_Class_Name." + thread).encode()).hexdigest() + ".lock"
    lock = open(os.path.join(runtime, name), "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    if os.fork() == 0:
        time.sleep(hold)
        os._exit(0)
if os.environ.get("FAKE_ENGINE_OK") == "1":
    os.remove(os.path.join(runtime, "AutoUpdateAtomTokenByOrlisk" + thread))
code = int(os.environ.get("FAKE_ENGINE_EXIT", "0"))
if code < 0:
    os.kill(os.getpid(), -code)
sys.exit(code)
