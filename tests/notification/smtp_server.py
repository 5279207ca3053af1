"""A local SMTP server for the tests: STARTTLS and AUTH LOGIN required; saves each message.

argv: portfile certfile keyfile outdir user password [--no-starttls]
"""
import asyncio
import os
import signal
import socket
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

portfile, certfile, keyfile, outdir, user, password = sys.argv[1:7]
no_tls = "--no-starttls" in sys.argv[7:]
# The server's complaints about refused clients go beside the messages, not to the test's output.
sys.stderr = open(os.path.join(outdir, "server.log"), "w")


class Saver:
    count = 0

    async def handle_DATA(self, server, session, envelope):
        Saver.count += 1
        path = os.path.join(outdir, "mail%d.eml" % Saver.count)
        with open(path + ".tmp", "wb") as f:
            f.write(envelope.original_content)
        with open(os.path.join(outdir, "rcpt%d.txt" % Saver.count), "w") as f:
            f.write("\n".join(envelope.rcpt_tos))
        os.rename(path + ".tmp", path)
        return "250 OK"


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = (mechanism == "LOGIN" and isinstance(auth_data, LoginPassword)
          and auth_data.login.decode() == user and auth_data.password.decode() == password)
    # handled=False: the server itself answers 535 to a refused login.
    return AuthResult(success=ok, handled=False)


context = None
if not no_tls:
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(certfile, keyfile)

sock = socket.socket()
sock.bind(("127.0.0.1", 0))
port = sock.getsockname()[1]
sock.close()

kwargs = dict(auth_required=True, authenticator=authenticator, auth_require_tls=not no_tls)
if not no_tls:
    kwargs.update(tls_context=context, require_starttls=True)
signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
controller = Controller(Saver(), hostname="127.0.0.1", port=port, **kwargs)
controller.start()
with open(portfile + ".tmp", "w") as f:
    f.write(str(port))
os.rename(portfile + ".tmp", portfile)
signal.sigwait([signal.SIGTERM, signal.SIGINT])
controller.stop()
