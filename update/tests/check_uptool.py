"""Drives `uptool update` against the fake controller for both builds and checks the outcome,
the box and, byte for byte, what the controller received. The expected bytes are written out
here from the controller's side, independently of the generator that made the block.

usage: check_uptool.py UPTOOL MODEL:FIRMWARE:STAND_IN MODEL:FIRMWARE:STAND_IN
"""
import concurrent.futures
import os
import socket
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fake_controller import MODEL_REQUEST, FakeController  # noqa: E402

HEAD = (b"POST /send.html HTTP/1.1\r\n"
        b"Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/vnd.ms-excel, "
        b"application/msword, application/x-shockwave-flash, */*\r\n"
        b"Referer: http://169.254.1.1/updateprogram.html\r\n"
        b"Accept-Language: ja\r\n"
        b"Content-Type: multipart/from-data; boundary=---------------------------7d42be910156\r\n"
        b"Accept-Encoding: gzip, deflate\r\n"
        b"User-Agent: Mozialla/4.0(compatible; MSIE 6.0; Windows NT 5.1; .NET CLR 1.0.3705; "
        b".NET CLR 1.1.4322)\r\n"
        b"Host: 169.254.1.1\r\n"
        b"Content-Length: 1426899\r\n"
        b"Connection: Keep-Alive\r\n"
        b"Cache-Control: no-cache\r\n"
        b"\r\n")
PART_HEADER = (b"-----------------------------7d42be910156\r\n"
               b"Content-Disposition: form-data; name=\"fileName\"; "
               b"filename=\"C:\\temp\\qx1000b18.bin\"\r\n"
               b"Contont-Type: application/octet-stream\r\n"
               b"\r\n")
STAND_IN_BLOCK_SIZES = {"pevrick": 1886864, "pevrick-s": 1833888}
OTHER = {"pevrick": "pevrick-s", "pevrick-s": "pevrick"}
NAME = {"pevrick": "PEVRICK", "pevrick-s": "PEVRICK-S"}


def texts(model, japanese):
    name, other = NAME[model], NAME[OTHER[model]]
    if japanese:
        return {"cannot-connect": name + "に接続できません",
                "finished": "プログラムの書き込みが終了しました。\\n" + name + "を再起動してください",
                "communication-error": "通信でエラーおきたか、またはファイルが壊れています。",
                "wrong-model": "このアップデートファイルは" + other + "用ではありません"}
    return {"cannot-connect": "Can not connect " + name + ".",
            "finished": "Update finished.\\nPlease restart " + name + ".",
            "communication-error": "Communication error or wrong file.",
            "wrong-model": "This update file cannot be used for " + other + "."}


def check_upload(data, firmware, model, stand_in):
    assert len(data) >= 720, "upload of %d bytes" % len(data)
    assert data[:552] == HEAD, "head differs: %r" % data[:552]
    assert data[552:720] == PART_HEADER, "part header differs: %r" % data[552:720]
    c = data[720:]
    assert c[:20] == b"DornellUpdate       ", c[:20]
    length, checksum, kind, header_size = struct.unpack_from("<IIII", c, 20)
    assert len(c) == 28 + length + 32, (len(c), length)
    words = c[28:28 + length]
    assert sum(struct.unpack("<%dI" % (length // 4), words)) % 2**32 == checksum
    assert (kind, header_size) == (0x102, 28), (kind, header_size)
    assert c[36:28 + length] == firmware, "firmware bytes differ"
    assert c[28 + length:] == bytes(32), "no 32 zero bytes at the end"
    assert len(data) == len(firmware) + 788
    if stand_in:
        assert len(data) == STAND_IN_BLOCK_SIZES[model], len(data)


def run_uptool(uptool, model, address, port, scale, japanese=False):
    env = dict(os.environ)
    for name in ("LANGUAGE", "LC_ALL", "LC_MESSAGES"):
        env.pop(name, None)
    env["LANG"] = "ja_JP.UTF-8" if japanese else "C.UTF-8"
    out = subprocess.run([uptool, "update", "--model", model, "--address", address,
                          "--port", str(port), "--timeout-scale", str(scale)],
                         capture_output=True, env=env, timeout=120)
    assert out.returncode == 0, out.stderr
    return dict(line.split("=", 1) for line in out.stdout.decode("utf-8").splitlines())


# (name, page of, model reply, upload replies, time-out scale, result, connections, uploads)
# Full time-outs where none should expire; scaled down where the controller stays silent.
CASES = [
    ("finished at once", "own", "page", ["finished"], 1, "finished", 2, 1),
    ("other model", "other", "page", ["finished"], 1, "wrong-model", 1, 0),
    ("two unconfirmed uploads", "own", "page", ["other"], 1, "communication-error", 3, 2),
    ("finished on the retry", "own", "page", ["other", "finished"], 1, "finished", 3, 2),
    ("split replies", "own", "split", ["split"], 1, "finished", 2, 1),
    ("NUL before the model, Shift-JIS", "own", "nul", ["sjis"], 1, "finished", 2, 1),
    ("model page over 2000 bytes", "own", "long", ["finished"], 1, "finished", 2, 1),
    ("other model, split", "other", "split", ["finished"], 1, "wrong-model", 1, 0),
    ("silent model check", "own", "silence", ["finished"], 0.02, "cannot-connect", 1, 0),
    ("model check closed empty", "own", "empty", ["finished"], 1, "cannot-connect", 1, 0),
    ("model check reset", "own", "reset", ["finished"], 1, "cannot-connect", 1, 0),
    # 0.1: the model check's 30 s first-byte wait becomes 3 s and a reply's 2 s gap 0.2 s,
    # enough on a machine busy with the other tests.
    ("silent, then finished", "own", "page", ["silence", "finished"], 0.1, "finished", 3, 2),
    ("reset twice", "own", "page", ["reset"], 1, "communication-error", 3, 2),
    ("dropped mid-upload, then finished", "own", "page", ["drop", "finished"], 1, "finished", 3, 2),
]


def run_case(uptool, images, model, case, japanese):
    name, page_of, model_reply, uploads, scale, result, n_conn, n_up = case
    page_model = model if page_of == "own" else OTHER[model]
    with FakeController(page_model, model_reply=model_reply, upload_replies=uploads) as fake:
        out = run_uptool(uptool, model, "127.0.0.1", fake.port, scale, japanese)
    label = "%s / %s%s" % (model, name, " / ja" if japanese else "")
    expected_box = ("OK" if result == "finished" else "ERROR", texts(model, japanese)[result])
    assert out["result"] == result, (label, out)
    assert (out["box_caption"], out["box_text"]) == expected_box, (label, out)
    assert (int(out["connections"]), int(out["uploads"])) == (n_conn, n_up), (label, out)
    received = [data for _, data in fake.connections]
    assert len(received) == n_conn, (label, len(received))
    if n_conn:
        assert received[0] == MODEL_REQUEST, (label, received[0])
    firmware, stand_in = images[model]
    for i, data in enumerate(received[1:]):
        if uploads[min(i, len(uploads) - 1)] != "drop":
            check_upload(data, firmware, model, stand_in)
    return label


def check_refused_and_unreachable(uptool):
    # Nothing listens on 127.0.0.2: refused.
    port = free_port()
    out = run_uptool(uptool, "pevrick", "127.0.0.2", port, 0.1)
    assert (out["result"], out["connections"]) == ("cannot-connect", "0"), out
    # A full backlog: Linux drops the SYN, so only the connect time-out ends the wait.
    with socket.socket() as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(0)
        waiting = socket.create_connection(listener.getsockname(), timeout=2)
        start = time.monotonic()
        out = run_uptool(uptool, "pevrick-s", "127.0.0.1", listener.getsockname()[1], 0.1)
        waiting.close()
    assert (out["result"], out["box_text"]) == ("cannot-connect", "Can not connect PEVRICK-S."), out
    assert time.monotonic() - start < 30
    # Octets out of range reach no controller.
    for address in ("300.1.1.1", "1.2.3", "a.b.c.d", "1..2.3"):
        out = run_uptool(uptool, "pevrick", address, 9, 0.1)
        assert out["result"] == "bad-address", (address, out)
        assert out["box_text"] == "Please enter an integer between 0 and 255.", out
        assert out["box_caption"] == "PEVRICK\u3000Update\u3000Ver 2.1", out


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    uptool = sys.argv[1]
    images = {}
    for entry in sys.argv[2:]:
        model, path, stand_in = entry.rsplit(":", 2)
        with open(path, "rb") as f:
            images[model] = (f.read(), stand_in == "1")
    assert sorted(images) == ["pevrick", "pevrick-s"]
    jobs = [(model, case, False) for model in images for case in CASES]
    jobs += [(model, case, True) for model in images for case in CASES
             if case[0] in ("finished at once", "other model", "two unconfirmed uploads",
                            "silent model check")]
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        futures = [pool.submit(run_case, uptool, images, *job) for job in jobs]
        check_refused_and_unreachable(uptool)
        for f in futures:
            print("ok:", f.result())
    return 0


if __name__ == "__main__":
    sys.exit(main())
