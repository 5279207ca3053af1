"""Runs tinyproxy with Basic authentication on a free port of 127.0.0.1 and writes the port
to PORTFILE once it accepts. tinyproxy cannot bind port 0, so a port is picked and tried
again when tinyproxy dies. SIGTERM stops tinyproxy by its PID, then this wrapper.
usage: run_tinyproxy.py PORTFILE WORKDIR USER PASS"""
import os
import signal
import socket
import subprocess
import sys
import time

portfile, workdir, user, password = sys.argv[1:5]
child = None
stopping = False


def stop(*_):
    # Only signal here: the main flow waits for tinyproxy and then ends.
    global stopping
    stopping = True
    if child and child.poll() is None:
        child.terminate()


signal.signal(signal.SIGTERM, stop)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


for attempt in range(10):
    if stopping:
        break
    port = free_port()
    conf = os.path.join(workdir, "tinyproxy.conf")
    with open(conf, "w") as f:
        f.write(f"Port {port}\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\n"
                f"BasicAuth {user} {password}\n"
                f'PidFile "{workdir}/tinyproxy.pid"\nLogFile "{workdir}/tinyproxy.log"\n')
    child = subprocess.Popen(["tinyproxy", "-d", "-c", conf])
    for _ in range(100):
        if child.poll() is not None:
            break
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            with open(portfile + ".tmp", "w") as f:
                f.write(str(port))
            os.rename(portfile + ".tmp", portfile)
            child.wait()
            sys.exit(0 if stopping else 1)
        except OSError:
            time.sleep(0.05)
    if child.poll() is None:
        child.terminate()
        child.wait()
sys.exit(1)
