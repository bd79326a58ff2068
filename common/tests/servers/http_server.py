#!/usr/bin/python3
"""Loopback HTTP server for the transfer tests.

Serves the files under --root. Every request line's path (with its query) is appended to --log.
Paths that start with a test prefix misbehave on purpose:
  /__status/CODE/...  answers with that status code
  /__cut/...          announces the file's length plus 1000 bytes, sends half the file and closes
  /__stall/...        sends the headers and 10 bytes, then waits a minute
  /__nolen/...        sends the file without a length and closes (as HTTP/1.0 servers do)
  /__cutnolen/...     sends half the file without a length and closes
  /__trickle/...      announces the file's length and sends a byte every 0.1 s
Prints the port it listens on (a free one) as its first line.
"""
import argparse
import http.server
import os
import sys
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    root = os.path.abspath(args.root)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def do_GET(self):
            with open(args.log, "a", encoding="latin-1") as log:
                log.write(self.path + "\n")
            path = self.path.split("?", 1)[0]
            mode = ""
            for prefix in ("/__cutnolen", "/__nolen", "/__cut", "/__stall", "/__trickle"):
                if path.startswith(prefix + "/"):
                    mode, path = prefix, path[len(prefix):]
            if path.startswith("/__status/"):
                code = int(path.split("/")[2])
                body = b"status %d\n" % code
                self.send_response(code)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            file = os.path.normpath(os.path.join(root, path.lstrip("/")))
            if not file.startswith(root) or not os.path.isfile(file):
                self.send_error(404)
                return
            with open(file, "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            if mode in ("/__nolen", "/__cutnolen"):
                self.end_headers()
                self.wfile.write(body if mode == "/__nolen" else body[: len(body) // 2])
                self.wfile.flush()
                self.close_connection = True
                return
            if mode == "/__cut":
                self.send_header("Content-Length", str(len(body) + 1000))
                self.end_headers()
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                self.close_connection = True
                return
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if mode == "/__trickle":
                for i in range(len(body)):
                    self.wfile.write(body[i:i + 1])
                    self.wfile.flush()
                    time.sleep(0.1)
                return
            if mode == "/__stall":
                self.wfile.write(body[:10])
                self.wfile.flush()
                time.sleep(60)
                return
            self.wfile.write(body)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
