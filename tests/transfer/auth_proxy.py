"""A proxy stub on 127.0.0.1 that asks for Basic credentials with a true 407 and, once they
match, answers the request itself with "proxied:" and the requested address. Logs whether
each request carried Proxy-Authorization. usage: auth_proxy.py PORTFILE LOGFILE USER PASS"""
import base64
import http.server
import os
import sys

portfile, logfile, user, password = sys.argv[1:5]
expected = "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        auth = self.headers.get("Proxy-Authorization", "")
        with open(logfile, "a") as f:
            f.write(("auth" if auth else "none") + " " + self.path + "\n")
        if auth != expected:
            self.send_response(407)
            self.send_header("Proxy-Authenticate", 'Basic realm="stub"')
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = ("proxied:" + self.path).encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(portfile + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(portfile + ".tmp", portfile)
server.serve_forever()
