"""Test FTP server on 127.0.0.1 with one account. usage: ftp_server.py ROOT PORTFILE USER PASS"""
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.log import config_logging
from pyftpdlib.servers import FTPServer

root, portfile, user, password = sys.argv[1:5]
config_logging(level=logging.WARNING)
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elr")
FTPHandler.authorizer = authorizer
FTPHandler.auth_failed_timeout = 0
server = FTPServer(("127.0.0.1", 0), FTPHandler)
with open(portfile + ".tmp", "w") as f:
    f.write(str(server.address[1]))
os.rename(portfile + ".tmp", portfile)
server.serve_forever()
