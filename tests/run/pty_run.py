"""Runs a program with its standard error on a pseudo-terminal of a given width, standard
output into a file and standard input from /dev/null; keeps every byte the terminal received.

usage: pty_run.py COLUMNS STDOUT_FILE TERMINAL_FILE PROGRAM [ARGS...]
Exits with the program's exit status.
"""
import fcntl
import os
import struct
import subprocess
import sys
import termios

columns, out_file, terminal_file = int(sys.argv[1]), sys.argv[2], sys.argv[3]
master, slave = os.openpty()
fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
with open(out_file, "wb") as out, open(os.devnull, "rb") as nothing:
    child = subprocess.Popen(sys.argv[4:], stdin=nothing, stdout=out, stderr=slave)
os.close(slave)
received = bytearray()
while True:
    try:
        data = os.read(master, 65536)
    except OSError:  # EIO: the last holder of the terminal's other end has gone
        break
    if not data:
        break
    received += data
os.close(master)
with open(terminal_file, "wb") as f:
    f.write(received)
sys.exit(child.wait())
