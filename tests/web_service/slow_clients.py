"""Slow and idle connections to the web service, for requests_test.sh.

  slow_clients.py PORT hold FIRST_ADDRESS COUNT SECONDS
      opens COUNT connections, one from each loopback address from FIRST_ADDRESS on, each sending
      a request's headers one byte a second; prints "open N" once all are connected, then after
      SECONDS prints "closed N": how many the service had closed by then.
  slow_clients.py PORT body ADDRESS SECONDS
      sends a POST's headers whole, then its body one byte a second for SECONDS; prints what the
      service answered: "answer STATUS CONNECTION-HEADER" (or "answer none"), then "closed 1"
      when the service had closed the connection by then, else "closed 0".
  slow_clients.py PORT cap ADDRESS COUNT
      opens COUNT connections from ADDRESS with nothing sent; prints "refused N": how many the
      service closed at once (within 0.5 s).
  slow_clients.py PORT full ADDRESS COUNT
      holds COUNT idle connections from ADDRESS, then asks for the page on one more: prints
      "held" when no answer came within 1 s, else "answered"; then lets the COUNT go and prints
      "then answered" when the waiting request is answered within 3 s after, else "then not".
"""
import ipaddress
import select
import socket
import sys
import time

port = int(sys.argv[1])
mode = sys.argv[2]


def connect(address):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind((address, 0))
    s.connect(("127.0.0.1", port))
    s.setblocking(False)
    return s


def closed(s):
    try:
        return s.recv(4096) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True


if mode == "hold":
    first = ipaddress.ip_address(sys.argv[3])
    count, seconds = int(sys.argv[4]), float(sys.argv[5])
    request = b"POST /applications HTTP/1.1\r\nHost: x\r\nContent-Length: 2000\r\n\r\n"
    sockets = [connect(str(first + i)) for i in range(count)]
    print("open", len(sockets), flush=True)
    gone = set()
    sent = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for i, s in enumerate(sockets):
            if i in gone:
                continue
            if closed(s):
                gone.add(i)
                continue
            try:
                s.send(request[sent % len(request):sent % len(request) + 1])
            except OSError:
                gone.add(i)
        sent += 1
        time.sleep(1)
    for i, s in enumerate(sockets):
        if i not in gone and closed(s):
            gone.add(i)
    print("closed", len(gone), flush=True)
elif mode == "body":
    address, seconds = sys.argv[3], float(sys.argv[4])
    s = connect(address)
    s.send(b"POST /applications HTTP/1.1\r\nHost: x\r\nContent-Length: 2000\r\n\r\n")
    answer = b""
    gone = False
    end = time.monotonic() + seconds
    while time.monotonic() < end and not gone:
        # what came is read before the next byte: a byte sent after the close would reset it
        while not gone:
            try:
                chunk = s.recv(4096)
            except BlockingIOError:
                break
            except OSError:
                gone = True
                break
            if chunk == b"":
                gone = True
            answer += chunk
        if gone:
            break
        try:
            s.send(b"x")
        except OSError:
            gone = True
        time.sleep(1)
    head = answer.split(b"\r\n\r\n")[0].decode("latin-1").split("\r\n")
    if head[0].startswith("HTTP/1.1 "):
        connection = [h.split(":", 1)[1].strip().lower() for h in head[1:] if h.lower().startswith("connection:")]
        print("answer", head[0].split()[1], connection[0] if connection else "-", flush=True)
    else:
        print("answer none", flush=True)
    print("closed", 1 if gone or closed(s) else 0, flush=True)
elif mode == "cap":
    address, count = sys.argv[3], int(sys.argv[4])
    sockets = []
    for _ in range(count):
        sockets.append(connect(address))
        time.sleep(0.02)
    time.sleep(0.5)
    refused = 0
    for s in sockets:
        readable, _, _ = select.select([s], [], [], 0)
        if readable and closed(s):
            refused += 1
    print("refused", refused, flush=True)
elif mode == "full":
    address, count = sys.argv[3], int(sys.argv[4])
    sockets = [connect(address) for _ in range(count)]
    time.sleep(0.3)
    extra = connect(address)
    extra.send(b"GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
    readable, _, _ = select.select([extra], [], [], 1)
    print("answered" if readable else "held", flush=True)
    for s in sockets:
        s.close()
    readable, _, _ = select.select([extra], [], [], 3)
    answer = b""
    if readable:
        try:
            answer = extra.recv(64)
        except OSError:
            pass
    print("then answered" if answer.startswith(b"HTTP/1.1 200") else "then not", flush=True)
