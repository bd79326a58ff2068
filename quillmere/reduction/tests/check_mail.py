"""The report mail against a real SMTP server (aiosmtpd) on loopback: sender, recipients,
subject and body arrive exactly; login authentication happens only with a password, and only
inside STARTTLS with a verified certificate."""
import email
import email.policy
import os
import socket
import subprocess
import sys
import tempfile
from pathlib import Path

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult

import ssl

QMTOOL = Path(os.environ["SKY_BIN_DIR"]) / "qmtool"
REPORT = (b"COD XXX\r\nOBS M\xfcller\r\n.starts with a dot\r\n"
          b"     K11A00A  C2011 01 01.12345 01 23 45.67 +12 34 56.7          18.5 V      XXX\r\n")
REPORT_LINES = [b"COD XXX", b"OBS M\xfcller", b".starts with a dot",
                b"     K11A00A  C2011 01 01.12345 01 23 45.67 +12 34 56.7          18.5 V      XXX"]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Recorder:
    def __init__(self):
        self.messages, self.logins = [], []

    async def handle_DATA(self, server, session, envelope):
        self.messages.append((envelope.mail_from, list(envelope.rcpt_tos), envelope.content,
                              session.ssl is not None))
        return "250 OK"

    def authenticate(self, server, session, envelope, mechanism, auth_data):
        self.logins.append((auth_data.login, auth_data.password, session.ssl is not None))
        ok = auth_data.password == b"s3cret pass"
        return AuthResult(success=ok, handled=False)  # False: the server answers 535


def encoded_password(plain):
    return "x:" + "".join("%02X" % (b ^ 0xA5) for b in plain.encode("latin-1"))


def send(folder, settings, extra_args=()):
    cfg = folder / "Quillmere.cfg"
    cfg.write_text("[Internet]\n" + "".join(f"{k}={v}\n" for k, v in settings.items()))
    report = folder / "MPCReport.txt"
    report.write_bytes(REPORT)
    return subprocess.run([str(QMTOOL), "mail", "--cfg", str(cfg), "--report", str(report),
                           *extra_args], capture_output=True, text=True, encoding="latin-1")


def serve(tls_context=None):
    recorder = Recorder()
    controller = Controller(recorder, hostname="127.0.0.1", port=free_port(),
                            tls_context=tls_context, authenticator=recorder.authenticate,
                            auth_require_tls=True)
    controller.start()
    return controller, recorder


def main():
    folder = Path(tempfile.mkdtemp())
    cert, key = folder / "cert.pem", folder / "key.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                    "-subj", "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                    "-keyout", str(key), "-out", str(cert)], check=True, capture_output=True)
    tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    tls.load_cert_chain(cert, key)
    base = {"MailAdr": "observer@example.org", "MPCAdr": "obs@mpc.example",
            "CCAdress1": "first@example.net", "CCAdress3": "second@example.net"}

    # No password: no login; the port rides on the server setting.
    controller, recorder = serve()
    result = send(folder, {**base, "MailServer": f"127.0.0.1:{controller.port}"})
    controller.stop()
    check(result.returncode == 0, f"plain send: {result.stderr}")
    check(len(recorder.messages) == 1 and not recorder.logins, "one message, no login")
    if recorder.messages:
        sender, recipients, content, _ = recorder.messages[0]
        check(sender == "observer@example.org", f"sender {sender}")
        check(recipients == ["obs@mpc.example", "observer@example.org", "first@example.net",
                             "second@example.net"], f"recipients {recipients}")
        message = email.message_from_bytes(content, policy=email.policy.compat32)
        check(message["To"] == "obs@mpc.example", "To")
        check(message["Cc"] == "observer@example.org,first@example.net,second@example.net",
              f"Cc {message['Cc']}")
        check(message["Subject"] == "Observations", "Subject")
        body = message.get_payload(decode=True)
        check(body.split(b"\r\n")[:-1] == REPORT_LINES, f"body {body!r}")

    # A password but no STARTTLS: refused before anything is sent.
    controller, recorder = serve()
    result = send(folder, {**base, "MailServer": "127.0.0.1", "MailPort": controller.port,
                           "MailLogin": "observer", "MailPwd": encoded_password("s3cret pass")})
    controller.stop()
    check(result.returncode != 0, "password without encryption refused")
    check("Connection to Host 127.0.0.1 failed" in result.stderr and "STARTTLS" in result.stderr,
          f"clear message: {result.stderr}")
    check(not recorder.messages and not recorder.logins, "nothing sent, no login")

    # A password and STARTTLS with the test's own authority: login inside TLS.
    controller, recorder = serve(tls)
    settings = {**base, "MailServer": f"127.0.0.1:{controller.port}", "MailLogin": "observer",
                "MailPwd": encoded_password("s3cret pass")}
    result = send(folder, settings, ["--ca-file", str(cert)])
    check(result.returncode == 0, f"TLS send: {result.stderr}")
    check(recorder.logins == [(b"observer", b"s3cret pass", True)], f"logins {recorder.logins}")
    check(len(recorder.messages) == 1 and recorder.messages[0][3], "message sent under TLS")

    # A wrong password: a send failure.
    recorder.logins.clear(), recorder.messages.clear()
    result = send(folder, {**settings, "MailPwd": encoded_password("wrong")}, ["--ca-file", str(cert)])
    controller.stop()
    check(result.returncode != 0 and "Error sending Mail." in result.stderr,
          f"wrong password: {result.stderr}")
    check(not recorder.messages, "nothing sent after a refused login")

    # A server whose certificate is not trusted: no connection, no password sent.
    controller, recorder = serve(tls)
    settings["MailServer"] = f"127.0.0.1:{controller.port}"
    result = send(folder, settings)
    controller.stop()
    check(result.returncode != 0 and "Connection to Host 127.0.0.1 failed" in result.stderr,
          f"unverified certificate refused: {result.stderr}")
    check(not recorder.logins and not recorder.messages, "nothing sent to an unverified server")

    # Nobody listening.
    result = send(folder, {**base, "MailServer": f"127.0.0.1:{free_port()}"})
    check(result.returncode != 0 and "Connection to Host 127.0.0.1 failed" in result.stderr,
          f"refused connection: {result.stderr}")

    print("failures:", len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
