#!/usr/bin/python3
"""A TCP proxy that stops forwarding but keeps its sockets open.

    stall_proxy.py forward TARGET_HOST TARGET_PORT
    stall_proxy.py after-commit TARGET_HOST TARGET_PORT
    stall_proxy.py silent

Listens on a free port of 127.0.0.1 and prints it on the first line of
standard output. `forward` passes bytes both ways until SIGUSR1; from then
on it reads and writes nothing, and a connection made later is accepted and
never answered. `after-commit` does the same from the moment it has passed a
PostgreSQL server's answer to the first COMMIT, as if SIGUSR1 came then. `silent` accepts every connection and never answers. The
sockets stay open until the proxy is killed: neither side sees the network
fail, as behind a proxy or a firewall that has stopped passing data.
"""

import signal
import socket
import sys
import threading

stalled = threading.Event()
held = []  # every socket, kept open until the end


def pump(source, sink, watch_commit=False):
    while True:
        try:
            data = source.recv(65536)
        except OSError:
            return
        if stalled.is_set():
            threading.Event().wait()  # hold the data and the sockets
        if not data:
            sink.shutdown(socket.SHUT_WR)
            return
        sink.sendall(data)
        # The command tag of a CommandComplete message, with its NUL.
        if watch_commit and b"COMMIT\x00" in data:
            stalled.set()


def serve(client, target, watch_commit):
    held.append(client)
    if target is None or stalled.is_set():
        return
    upstream = socket.create_connection(target)
    held.append(upstream)
    threading.Thread(target=pump, args=(client, upstream), daemon=True).start()
    threading.Thread(target=pump, args=(upstream, client, watch_commit), daemon=True).start()


def main():
    mode = sys.argv[1]
    target = (sys.argv[2], int(sys.argv[3])) if mode in ("forward", "after-commit") else None
    signal.signal(signal.SIGUSR1, lambda *_: stalled.set())
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        serve(client, target, mode == "after-commit")


if __name__ == "__main__":
    main()
