"""A stand-in for the telescope controller's built-in web server, written for the updater's tests.

It answers the model check ("GET updateprogram.html" + NUL) with a page of either model and
reads an upload by the firmware container's own length field (never by Content-Length), then
answers as the test asks. Every byte received is kept, one entry per connection.

Used as a module (FakeController) or on its own:
  fake_controller.py --port 80 --model pevrick|pevrick-s [--model-reply MODE] [--model-delay S]
                     [--upload-replies MODE,MODE] --record DIR
prints "ready PORT" once listening and writes DIR/conn-N.bin as each connection ends.
"""
import argparse
import os
import socket
import struct
import sys
import threading
import time

MODEL_REQUEST = b"GET updateprogram.html\r\n\x00"
PAGES = {
    "pevrick": b"<html><head><title>PEV RICK v2.1</title></head><body>PEV RICK v2.1 update</body></html>",
    "pevrick-s": b"<html><head><title>PEV RICK-S v2.2</title></head><body>PEV RICK-S v2.2 update</body></html>",
}
CONTAINER_MAGIC = b"DornellUpdate       "
UPLOAD_PAGES = {
    "finished": b"<html><body>Update Finished</body></html>",
    "sjis": b"<html><body>\x8f\x49\x97\xb9</body></html>",  # "finished" in Shift-JIS
    "other": b"<html><body>Update error</body></html>",
}


class FakeController:
    """model_reply: "page", "split" (small segments with pauses), "nul" (a NUL before the model
    text), "long" (a page over 2000 bytes), "silence", "empty" (close at once) or "reset".
    upload_replies: one mode per upload, the last repeating: "finished", "sjis", "other",
    "split" ("Fi" / "nished" in two segments), "silence", "reset", or "drop" (close halfway
    through the upload)."""

    def __init__(self, model, host="127.0.0.1", port=0, model_reply="page", model_delay=0.0,
                 upload_replies=("finished",), backlog=8, on_connection=None):
        self.model = model
        self.model_reply = model_reply
        self.model_delay = model_delay
        self.upload_replies = list(upload_replies)
        self.on_connection = on_connection
        self.connections = []  # bytes received, one entry per finished connection
        self.uploads = 0
        self.lock = threading.Lock()
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind((host, port))
        self.server.listen(backlog)
        self.port = self.server.getsockname()[1]
        self.wake_address = None  # the connection that ends the acceptor
        self.threads = []
        self.acceptor = threading.Thread(target=self._accept, daemon=True)
        self.acceptor.start()

    def close(self):
        # Bound before it connects, so the acceptor knows it: connections still waiting in the
        # backlog before it (a busy machine) are served, not dropped.
        with socket.socket() as wake:
            wake.bind(("127.0.0.1", 0))
            self.wake_address = wake.getsockname()
            try:
                wake.settimeout(1)
                wake.connect(("127.0.0.1", self.port))
            except OSError:
                pass
        self.acceptor.join(5)
        for t in self.threads:
            t.join(10)
        self.server.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _accept(self):
        index = 0
        while True:
            conn, peer = self.server.accept()
            if peer == self.wake_address:
                conn.close()
                return
            index += 1
            t = threading.Thread(target=self._serve, args=(conn, index), daemon=True)
            self.threads.append(t)
            t.start()

    def _serve(self, conn, index):
        received = bytearray()
        conn.settimeout(20)
        try:
            self._read_until(conn, received, lambda: len(received) >= 4)
            if received.startswith(b"POST"):
                self._answer_upload(conn, received)
            else:
                self._read_until(conn, received, lambda: len(received) >= len(MODEL_REQUEST))
                self._answer_model(conn)
        except OSError:
            pass
        finally:
            conn.close()
            with self.lock:
                self.connections.append((index, bytes(received)))
                self.connections.sort()
            if self.on_connection:
                self.on_connection(index, bytes(received))

    @staticmethod
    def _read_until(conn, received, enough, timeout=None):
        if timeout is not None:
            conn.settimeout(timeout)
        while not enough():
            try:
                chunk = conn.recv(65536)
            except socket.timeout:
                return False
            if not chunk:
                return False
            received += chunk
        return True

    def _answer_model(self, conn):
        time.sleep(self.model_delay)
        page = PAGES[self.model]
        mode = self.model_reply
        if mode == "page":
            conn.sendall(page)
        elif mode == "split":
            for i in range(0, len(page), 7):
                conn.sendall(page[i:i + 7])
                time.sleep(0.03)
        elif mode == "nul":
            conn.sendall(b"<html>\x00" + page)
        elif mode == "long":
            conn.sendall(page + b"<!--" + b"x" * 4000 + b"-->")
        elif mode == "silence":
            self._read_until(conn, bytearray(), lambda: False)  # until the client gives up
        elif mode == "reset":
            self._reset(conn)
        # "empty": close without a byte

    def _answer_upload(self, conn, received):
        with self.lock:
            mode = self.upload_replies[min(self.uploads, len(self.upload_replies) - 1)]
            self.uploads += 1
        # The head and the part header end in empty lines; the container's length field says
        # how much follows, then 32 zero bytes.
        def container_start():
            head_end = received.find(b"\r\n\r\n")
            if head_end < 0:
                return -1
            part_end = received.find(b"\r\n\r\n", head_end + 4)
            return -1 if part_end < 0 else part_end + 4

        if mode == "drop":
            self._read_until(conn, received, lambda: len(received) >= 100000)
            self._reset(conn)
            return
        self._read_until(conn, received,
                         lambda: container_start() >= 0 and len(received) >= container_start() + 28)
        start = container_start()
        (length,) = struct.unpack_from("<I", received, start + 20)
        self._read_until(conn, received, lambda: len(received) >= start + 28 + length + 32)
        if mode in UPLOAD_PAGES:
            conn.sendall(UPLOAD_PAGES[mode])
        elif mode == "split":
            conn.sendall(b"<html><body>Update Fi")
            time.sleep(0.1)
            conn.sendall(b"nished</body></html>")
        elif mode == "silence":
            self._read_until(conn, bytearray(), lambda: False)
        elif mode == "reset":
            self._reset(conn)

    @staticmethod
    def _reset(conn):
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=80)
    parser.add_argument("--model", required=True, choices=sorted(PAGES))
    parser.add_argument("--model-reply", default="page")
    parser.add_argument("--model-delay", type=float, default=0.0)
    parser.add_argument("--upload-replies", default="finished")
    parser.add_argument("--record", required=True)
    args = parser.parse_args()

    def record(index, data):
        path = os.path.join(args.record, "conn-%d.bin" % index)
        with open(path + ".part", "wb") as f:
            f.write(data)
        os.replace(path + ".part", path)

    FakeController(args.model, args.host, args.port, args.model_reply, args.model_delay,
                   args.upload_replies.split(","), on_connection=record)
    print("ready %d" % args.port, flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    sys.exit(main())
