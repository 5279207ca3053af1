"""Test FTP server on 127.0.0.1 with one account.
usage: ftp_server.py ROOT PORTFILE USER PASS [RATE [COMMANDLOG]]
RATE (bytes a second, 0: unlimited) slows what the server sends; COMMANDLOG receives every
command after login as one line (REST and RETR with their arguments)."""
import logging
import os
import sys
import time

from pyftpdlib import handlers
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.log import config_logging
from pyftpdlib.servers import FTPServer

root, portfile, user, password = sys.argv[1:5]
rate = int(sys.argv[5]) if len(sys.argv) > 5 else 0
command_log = sys.argv[6] if len(sys.argv) > 6 else None
config_logging(level=logging.WARNING)
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elr")


class Handler(FTPHandler):
    def pre_process_command(self, line, cmd, arg):
        if command_log and cmd in ("REST", "RETR"):
            with open(command_log, "a") as f:
                f.write("%s %s\n" % (cmd, arg))
        super().pre_process_command(line, cmd, arg)


Handler.authorizer = authorizer
Handler.auth_failed_timeout = 0
if rate:
    # A pause after every chunk a file's sender reads (one client at a time is enough here);
    # sendfile would pass it by.
    Handler.use_sendfile = False
    handlers.FileProducer.buffer_size = max(rate // 20, 1)
    more = handlers.FileProducer.more

    def slow_more(self):
        time.sleep(0.05)
        return more(self)

    handlers.FileProducer.more = slow_more
server = FTPServer(("127.0.0.1", 0), Handler)
with open(portfile + ".tmp", "w") as f:
    f.write(str(server.address[1]))
os.rename(portfile + ".tmp", portfile)
server.serve_forever()
