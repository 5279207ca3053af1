"""Test HTTP server on 127.0.0.1: serves a folder, answers chosen paths with a status,
a cut-short or stalled body, sets cookies, and logs every request as one line of
tab-separated fields: method, path (decoded), Cookie, User-Agent, Accept.

usage: http_server.py ROOT PORTFILE LOGFILE [BEHAVIOURS.json [CERT KEY]]
With CERT and KEY it speaks HTTPS.
BEHAVIOURS maps a request path to {"status": 301, "location": "/x"}, {"truncate": N},
{"stall": N} (send N bytes, then nothing), {"excess": "TEXT"} (the whole body, then TEXT
beyond its Content-Length, in one write), {"rate": N} (send N bytes a second),
{"setCookie": "name=value"}, or {"flood": N} (send bytes until the client goes, with a
Content-Length of N, or none when N is 0; the bytes sent are logged as a line
"SENT<tab>path<tab>bytes" into LOGFILE.sent, whatever the path holds).
"""
import http.server
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse

root, portfile, logfile = sys.argv[1:4]
behaviours = {}
if len(sys.argv) > 4:
    with open(sys.argv[4]) as f:
        behaviours = json.load(f)
log_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self):
        fields = [self.command, urllib.parse.unquote(self.path)]
        fields += [self.headers.get(h, "") for h in ("Cookie", "User-Agent", "Accept")]
        with log_lock, open(logfile, "a", encoding="utf-8") as f:
            f.write("\t".join(fields) + "\n")

    def answer(self, with_body):
        self.record()
        path = urllib.parse.unquote(self.path.split("?")[0])
        rule = behaviours.get(path, {})
        if "status" in rule:
            self.send_response(rule["status"])
            if "location" in rule:
                self.send_header("Location", rule["location"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if "flood" in rule:
            self.flood(path, rule["flood"])
            return
        file = os.path.join(root, path.lstrip("/"))
        if not os.path.isfile(file):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        size = os.path.getsize(file)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        if "setCookie" in rule:
            self.send_header("Set-Cookie", rule["setCookie"] + "; Path=/")
        self.end_headers()
        if not with_body:
            return
        with open(file, "rb") as f:
            if "truncate" in rule:
                self.wfile.write(f.read(rule["truncate"]))
                self.close_connection = True
            elif "excess" in rule:
                self.wfile.write(f.read() + rule["excess"].encode("latin-1"))
            elif "stall" in rule:
                self.wfile.write(f.read(rule["stall"]))
                time.sleep(3600)
            elif "rate" in rule:
                while chunk := f.read(max(rule["rate"] // 10, 1)):
                    self.wfile.write(chunk)
                    self.wfile.flush()
                    time.sleep(0.1)
            else:
                self.connection.sendfile(f)

    def flood(self, path, announced):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if announced:
            self.send_header("Content-Length", str(announced))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        sent = 0
        chunk = b"\0" * 65536
        try:
            while not announced or sent < announced:
                self.wfile.write(chunk)
                sent += len(chunk)
        except OSError:
            pass
        with log_lock, open(logfile + ".sent", "a", encoding="utf-8") as f:
            f.write("SENT\t%s\t%d\n" % (path, sent))

    def do_GET(self):
        self.answer(True)

    def do_HEAD(self):
        self.answer(False)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
if len(sys.argv) > 6:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[5], sys.argv[6])
    server.socket = context.wrap_socket(server.socket, server_side=True)
with open(portfile + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(portfile + ".tmp", portfile)
server.serve_forever()
