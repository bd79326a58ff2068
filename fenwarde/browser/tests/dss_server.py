"""A stand-in for the survey archive's HTTP server, on loopback: answers "/cgi-bin/dss_search"
from canned files, the FITS header for "f=FITS" and the image for any other format.

    dss_server.py --header FILE --image FILE [--log FILE] [--header-modes M,M...] [--image-modes M,M...]

It takes a free port and prints it on the first line, then logs each request line (to --log,
else stderr), and "closed by the client" when a client ends an answer before its end. Each
request of a kind takes the next mode of its list; the last one repeats:
  ok        200 with Content-Length
  nolength  200 without Content-Length, closed at the end
  pieces    the file in pieces of 100 bytes, more bytes after its END card, never ended
  endless   the file without its END card in pieces, never ended
  huge      1.5 MiB of blank cards without an END card, never ended
  late      answers only once an image answer has been sent (the image comes first)
  stall     the status line and headers, then nothing, never ended
  cut       announces the whole length, sends half and closes
  404, 500  an HTML error page with that status
  text      200 with a text page that is no image
"""
import argparse
import select
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

parser = argparse.ArgumentParser()
parser.add_argument("--header", required=True)
parser.add_argument("--image", required=True)
parser.add_argument("--log")
parser.add_argument("--header-modes", default="ok")
parser.add_argument("--image-modes", default="ok")
args = parser.parse_args()

with open(args.header, "rb") as f:
    HEADER = f.read()
with open(args.image, "rb") as f:
    IMAGE = f.read()
log = open(args.log, "a", buffering=1) if args.log else sys.stderr
lock = threading.Lock()
modes = {"header": args.header_modes.split(","), "image": args.image_modes.split(",")}
served = {"header": 0, "image": 0}
image_sent = threading.Event()


def next_mode(kind):
    with lock:
        listed = modes[kind]
        mode = listed[min(served[kind], len(listed) - 1)]
        served[kind] += 1
        return mode


def end_card_end(data):
    """The offset just past the END card (or the first " END " when cards are not padded)."""
    for at in range(0, len(data), 80):
        if data[at:at + 8] == b"END     ":
            return at + 80
    found = data.find(b" END ")
    return len(data) if found < 0 else found + 5


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *_):
        pass

    def hold(self):
        """Keeps the connection open, sending nothing, until the client goes away (logged)."""
        self.wfile.flush()
        while True:
            ready, _, _ = select.select([self.connection], [], [], 0.2)
            if ready:
                try:
                    if not self.connection.recv(1, 0x2):  # MSG_PEEK: the client closed
                        break
                except OSError:
                    break
                time.sleep(0.2)
        log.write("closed by the client\n")

    def start(self, status, content_type, length=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if length is not None:
            self.send_header("Content-Length", str(length))
        else:
            self.send_header("Connection", "close")
        self.end_headers()

    def pieces(self, data):
        for at in range(0, len(data), 100):
            self.wfile.write(data[at:at + 100])
            self.wfile.flush()
            time.sleep(0.01)

    def do_GET(self):
        log.write(self.requestline + "\n")
        if not self.path.startswith("/cgi-bin/dss_search"):
            return self.page(404)
        kind = "header" if "f=FITS" in self.path else "image"
        body, content_type = (HEADER, "application/octet-stream") if kind == "header" else (IMAGE, "image/gif")
        mode = next_mode(kind)
        try:
            self.answer(mode, body, content_type)
        except (BrokenPipeError, ConnectionResetError):
            log.write("closed by the client\n")
        if kind == "image":
            image_sent.set()

    def page(self, status):
        text = f"<html><body><h1>{status}</h1><p>The survey could not answer.</p></body></html>".encode()
        self.start(status, "text/html", len(text))
        self.wfile.write(text)

    def answer(self, mode, body, content_type):
        if mode == "late":
            image_sent.wait(60)
            mode = "ok"
        if mode == "ok":
            self.start(200, content_type, len(body))
            self.wfile.write(body)
        elif mode == "nolength":
            self.start(200, content_type)
            self.wfile.write(body)
            self.close_connection = True
        elif mode == "pieces":
            self.start(200, content_type)
            end = end_card_end(body)
            self.pieces(body[:end] + b"COMMENT after the END card" + b" " * 200)
            self.hold()
            self.close_connection = True
        elif mode == "endless":
            self.start(200, content_type)
            self.pieces(body[:end_card_end(body) - 80].replace(b" END ", b" ENB "))
            self.hold()
            self.close_connection = True
        elif mode == "huge":
            self.start(200, content_type)
            card = b"COMMENT" + b" " * 73
            for _ in range(1536 * 1024 // (80 * 64)):
                self.wfile.write(card * 64)
            self.hold()
            self.close_connection = True
        elif mode == "stall":
            self.start(200, content_type)
            self.hold()
            self.close_connection = True
        elif mode == "cut":
            self.start(200, content_type, len(body))
            self.wfile.write(body[:len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
        elif mode in ("404", "500"):
            self.page(int(mode))
        elif mode == "text":
            text = b"ERROR: the survey has no plate for this position\n"
            self.start(200, "text/plain", len(text))
            self.wfile.write(text)
        else:
            raise SystemExit(f"unknown mode {mode}")


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
