#!/usr/bin/env python3
"""A plain UDP socket for the session end-to-end test, run inside a network namespace.

  session_wire.py listen PORT FILE SECONDS
      Binds 0.0.0.0:PORT and appends every datagram heard to FILE as one line of hex bytes,
      flushed at once, for at most SECONDS.
  session_wire.py probe PORT TEXT
      Sends TEXT once as a limited broadcast (255.255.255.255) to PORT.
  session_wire.py send PORT HEX
      Sends the bytes HEX once as a limited broadcast to PORT.
  session_wire.py find FILE SENDER_HEX TYPE PAYLOAD_HEX
      Prints the line number (1-based) of the first datagram in FILE with that sender id (8 hex
      digits as on the wire), type (decimal) and payload, framed as the program frames it: id,
      type (both 32-bit little-endian), payload, two zero bytes. Exit status 1 if none.
  session_wire.py sender FILE TYPE PAYLOAD_HEX
      Prints the sender id (hex as on the wire) of the first datagram in FILE with that type
      and payload; exit status 1 if there is none.
"""

import socket
import struct
import sys
import time


def listen(port, path, seconds):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("0.0.0.0", port))
    sock.settimeout(0.2)
    deadline = time.monotonic() + seconds
    with open(path, "a", encoding="ascii") as out:
        while time.monotonic() < deadline:
            try:
                data = sock.recv(4096)
            except socket.timeout:
                continue
            out.write(data.hex() + "\n")
            out.flush()


def probe(port, text):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    sock.sendto(text.encode("ascii"), ("255.255.255.255", port))


def send(port, data):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    sock.sendto(data, ("255.255.255.255", port))


def lines(path):
    try:
        with open(path, encoding="ascii") as f:
            return [line.strip() for line in f]
    except FileNotFoundError:
        return []


def framed_tail(type_, payload_hex):
    return struct.pack("<i", type_).hex() + payload_hex + "0000"


def find(path, sender_hex, type_, payload_hex):
    wanted = sender_hex + framed_tail(type_, payload_hex)
    for number, line in enumerate(lines(path), 1):
        if line == wanted:
            return number
    return None


def sender(path, type_, payload_hex):
    tail = framed_tail(type_, payload_hex)
    for line in lines(path):
        if len(line) == 8 + len(tail) and line[8:] == tail:
            return line[:8]
    return None


def main(argv):
    if len(argv) >= 5 and argv[1] == "listen":
        listen(int(argv[2]), argv[3], float(argv[4]))
        return 0
    if len(argv) == 4 and argv[1] == "probe":
        probe(int(argv[2]), argv[3])
        return 0
    if len(argv) == 4 and argv[1] == "send":
        send(int(argv[2]), bytes.fromhex(argv[3]))
        return 0
    if len(argv) == 6 and argv[1] == "find":
        number = find(argv[2], argv[3], int(argv[4]), argv[5])
        if number is None:
            return 1
        print(number)
        return 0
    if len(argv) == 5 and argv[1] == "sender":
        found = sender(argv[2], int(argv[3]), argv[4])
        if found is None:
            return 1
        print(found)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
