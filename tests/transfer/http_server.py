"""Test HTTP server on 127.0.0.1: serves a folder with byte ranges (Range, If-Range, ETag,
Last-Modified), answers chosen paths with a status, a cut-short or stalled body, sets
cookies, and logs every request as one line of tab-separated fields: method, path
(decoded), Cookie, User-Agent, Accept, Range. Every body's bytes as sent are counted in
LOGFILE.bytes, one line "path<TAB>bytes" per answer once it is sent.

usage: http_server.py ROOT PORTFILE LOGFILE [BEHAVIOURS.json [CERT KEY]]
With CERT and KEY it speaks HTTPS.
BEHAVIOURS maps a request path to {"status": 301, "location": "/x"}, {"truncate": N},
{"stall": N} (send N bytes, then nothing), {"excess": "TEXT"} (the whole body, then TEXT
beyond its Content-Length, in one write), {"declare": N} (Content-Length N, then the whole
file a moment later), {"rate": N} (send N bytes a second), {"noRange": true} (ignore Range: the whole file,
200), {"oneRange": true} (answer only the first of several ranges), {"noValidator": true} (no ETag, no Last-Modified),
{"setCookie": "name=value"}, or {"flood": N} (send bytes until the client goes, with a
Content-Length of N, or none when N is 0; the bytes sent are logged as a line
"SENT<tab>path<tab>bytes" into LOGFILE.sent, whatever the path holds).
A list of rules applies them to the path's requests in turn, the last one to all later
requests.
"""
import email.utils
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
seen = {}


def parse_ranges(header, size):
    """The (first, last) pairs of a "bytes=" header, or None when it is not one."""
    if not header.startswith("bytes="):
        return None
    ranges = []
    for part in header[6:].split(","):
        first, _, last = part.strip().partition("-")
        if first == "":
            n = int(last)
            first, last = max(size - n, 0), size - 1
        else:
            first = int(first)
            last = min(int(last), size - 1) if last else size - 1
        if first > last or first >= size:
            continue
        ranges.append((first, last))
    return ranges


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self):
        fields = [self.command, urllib.parse.unquote(self.path)]
        fields += [self.headers.get(h, "") for h in ("Cookie", "User-Agent", "Accept", "Range")]
        with log_lock, open(logfile, "a", encoding="utf-8") as f:
            f.write("\t".join(fields) + "\n")

    def count(self, path, sent):
        with log_lock, open(logfile + ".bytes", "a", encoding="utf-8") as f:
            f.write("%s\t%d\n" % (path, sent))

    def send(self, data):
        self.wfile.write(data)
        self.sent += len(data)

    def rule_for(self, path):
        rule = behaviours.get(path, {})
        with log_lock:
            seen[path] = seen.get(path, 0) + 1
            if isinstance(rule, list):
                rule = rule[min(seen[path], len(rule)) - 1]
        return rule

    def answer(self, with_body):
        self.record()
        self.sent = 0
        path = urllib.parse.unquote(self.path.split("?")[0])
        rule = self.rule_for(path)
        if "declare" in rule:
            # The body comes a moment after the headers: by then the client may have sent
            # its next request on this connection, and the body reads as its answer's start.
            with open(os.path.join(root, path.lstrip("/")), "rb") as f:
                body = f.read()
            head = "HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % rule["declare"]
            self.wfile.write(head.encode())
            self.wfile.flush()
            time.sleep(0.3)
            self.send(body)
            self.wfile.flush()
            self.count(path, self.sent)
            return
        if "status" in rule:
            self.send_response(rule["status"])
            if "location" in rule:
                self.send_header("Location", rule["location"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            self.count(path, 0)
            return
        if "flood" in rule:
            self.flood(path, rule["flood"])
            return
        file = os.path.join(root, path.lstrip("/"))
        if not os.path.isfile(file):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            self.count(path, 0)
            return
        st = os.stat(file)
        size = st.st_size
        etag = '"%x-%x"' % (st.st_mtime_ns, size)
        modified = email.utils.formatdate(st.st_mtime, usegmt=True)
        ranges = None
        if "Range" in self.headers and not rule.get("noRange"):
            if_range = self.headers.get("If-Range")
            if if_range is None or if_range in (etag, modified):
                ranges = parse_ranges(self.headers["Range"], size)
                if ranges and rule.get("oneRange"):
                    ranges = ranges[:1]
        if ranges == []:
            self.send_response(416)
            self.send_header("Content-Range", "bytes */%d" % size)
            self.send_header("Content-Length", "0")
            self.end_headers()
            self.count(path, 0)
            return
        boundary = "plqtestboundary"
        parts = []
        if ranges is None:
            self.send_response(200)
            length = size
        elif len(ranges) == 1:
            self.send_response(206)
            first, last = ranges[0]
            self.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, size))
            length = last - first + 1
        else:
            self.send_response(206)
            length = 0
            for first, last in ranges:
                head = ("\r\n--%s\r\nContent-Type: application/octet-stream\r\n"
                        "Content-Range: bytes %d-%d/%d\r\n\r\n" % (boundary, first, last, size))
                parts.append((head.encode(), first, last))
                length += len(head) + last - first + 1
            tail = ("\r\n--%s--\r\n" % boundary).encode()
            length += len(tail)
        if parts:
            self.send_header("Content-Type", "multipart/byteranges; boundary=" + boundary)
        else:
            self.send_header("Content-Type", "application/octet-stream")
        if not rule.get("noValidator"):
            self.send_header("ETag", etag)
            self.send_header("Last-Modified", modified)
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(rule.get("declare", length)))
        if "setCookie" in rule:
            self.send_header("Set-Cookie", rule["setCookie"] + "; Path=/")
        self.end_headers()
        if not with_body:
            self.count(path, 0)
            return
        with open(file, "rb") as f:
            if parts:
                # A paced answer paces every part's head and bytes alike.
                pace = self.pacer(rule.get("rate"))
                for head, first, last in parts:
                    pace(head)
                    f.seek(first)
                    for chunk in iter(lambda: f.read(min(65536, last + 1 - f.tell())), b""):
                        pace(chunk)
                pace(tail)
                self.count(path, self.sent)
                return
            first, last = ranges[0] if ranges else (0, size - 1)
            f.seek(first)
            length = last - first + 1
            if "truncate" in rule:
                self.send(f.read(min(rule["truncate"], length)))
                self.close_connection = True
            elif "excess" in rule:
                self.send(f.read(length) + rule["excess"].encode("latin-1"))
            elif "stall" in rule:
                self.send(f.read(min(rule["stall"], length)))
                self.wfile.flush()
                self.count(path, self.sent)
                time.sleep(3600)
            elif "rate" in rule:
                pace = self.pacer(rule["rate"])
                step = max(rule["rate"] // 20, 1)
                while length > 0 and (chunk := f.read(min(step, length))):
                    pace(chunk)
                    length -= len(chunk)
            else:
                self.wfile.flush()
                self.sent += self.connection.sendfile(f, first, length)
            self.count(path, self.sent)

    def pacer(self, rate):
        """A function that sends its bytes at most `rate` a second (None: at once), as a line
        of that speed would pass them, in pieces of a twentieth of a second."""
        if not rate:
            return self.send
        start = time.monotonic()
        sent = 0
        step = max(rate // 20, 1)

        def pace(data):
            nonlocal sent
            for at in range(0, len(data), step):
                piece = data[at:at + step]
                self.send(piece)
                self.wfile.flush()
                sent += len(piece)
                ahead = start + sent / rate - time.monotonic()
                if ahead > 0:
                    time.sleep(ahead)
        return pace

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
