#!/usr/bin/python3
"""Loopback SMTP server (aiosmtpd) for the mail tests. With --cert it offers STARTTLS with a
certificate for 127.0.0.1 that it makes there (the test trusts that file). Login authentication
is offered only under TLS and accepts --password. Every login and message is appended to
--record as one JSON line; --delay holds each message that many seconds before the answer.
Prints the port it listens on (a free one) as its first line."""
import argparse
import asyncio
import json
import socket
import ssl
import subprocess
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--record", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--password", default="")
    parser.add_argument("--delay", type=float, default=0)
    args = parser.parse_args()

    def record(entry):
        with open(args.record, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    class Handler:
        async def handle_DATA(self, server, session, envelope):
            await asyncio.sleep(args.delay)
            record({"mail_from": envelope.mail_from, "rcpt_tos": list(envelope.rcpt_tos),
                    "content": envelope.content.decode("latin-1"), "tls": session.ssl is not None})
            return "250 OK"

    def authenticate(server, session, envelope, mechanism, auth_data):
        record({"login": auth_data.login.decode("latin-1"),
                "password": auth_data.password.decode("latin-1"), "tls": session.ssl is not None})
        return AuthResult(success=auth_data.password.decode("latin-1") == args.password,
                          handled=False)

    tls = None
    if args.cert:
        key = args.cert + ".key"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=localhost", "-addext",
                        "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", key,
                        "-out", args.cert], check=True, capture_output=True)
        tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls.load_cert_chain(args.cert, key)
    controller = Controller(Handler(), hostname="127.0.0.1", port=free_port(), tls_context=tls,
                            authenticator=authenticate, auth_require_tls=True)
    controller.start()
    print(controller.port, flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
