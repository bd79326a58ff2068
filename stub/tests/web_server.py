#!/usr/bin/python3
"""Loopback web server for the stub's download tests: plain http, or https with --cert/--key.

Serves the files under --root with Content-Length, Last-Modified (the file's time) and byte
ranges (206 with Content-Range). Every request is logged to --log as "METHOD PATH RANGE".
Paths with a test prefix misbehave on purpose:
  /__cut/...        sends half of the file, then closes (a server killed mid-file)
  /__norange/...    ignores Range and answers 200 with the whole file
  /__redirect/...   answers 302 to the same path without the prefix
  /__https/PORT/... answers 302 to http://127.0.0.1:PORT/... (a downgrade)
A missing file gets a 404 with an HTML page. Prints its port as its first line.
"""
import argparse
import email.utils
import http.server
import os
import ssl
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    root = os.path.abspath(args.root)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def do_GET(self):
            with open(args.log, "a", encoding="latin-1") as log:
                log.write("GET %s %s\n" % (self.path, self.headers.get("Range", "-")))
            path = self.path.split("?", 1)[0]
            mode = ""
            for prefix in ("/__cut", "/__norange", "/__redirect"):
                if path.startswith(prefix + "/"):
                    mode, path = prefix, path[len(prefix):]
            if mode == "/__redirect":
                return self.answer(302, b"", {"Location": path})
            if path.startswith("/__https/"):
                port, rest = path[len("/__https/"):].split("/", 1)
                return self.answer(302, b"", {"Location": "http://127.0.0.1:%s/%s" % (port, rest)})
            file = os.path.normpath(os.path.join(root, path.lstrip("/")))
            if not file.startswith(root + os.sep) or not os.path.isfile(file):
                page = b"<HTML><HEAD><TITLE>404 Not Found</TITLE></HEAD><BODY>Not Found</BODY></HTML>"
                return self.answer(404, page, {"Content-Type": "text/html"})
            with open(file, "rb") as f:
                body = f.read()
            headers = {"Last-Modified": email.utils.formatdate(os.path.getmtime(file), usegmt=True)}
            status, start = 200, 0
            wanted = self.headers.get("Range", "")
            if wanted.startswith("bytes=") and mode != "/__norange":
                start = int(wanted[6:].split("-")[0])
                if start < len(body):
                    status = 206
                    headers["Content-Range"] = "bytes %d-%d/%d" % (start, len(body) - 1, len(body))
                else:
                    start = 0
            part = body[start:]
            if mode == "/__cut":
                headers["Content-Length"] = str(len(part))
                self.send_response(status)
                for k, v in headers.items():
                    self.send_header(k, v)
                self.end_headers()
                self.wfile.write(part[: len(part) // 2])
                self.wfile.flush()
                self.close_connection = True
                return
            self.answer(status, part, headers)

        def answer(self, status, body, headers):
            self.send_response(status)
            for k, v in headers.items():
                self.send_header(k, v)
            if "Content-Length" not in headers:
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.handle_error = lambda *unused: None  # clients that hang up are part of the tests
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
