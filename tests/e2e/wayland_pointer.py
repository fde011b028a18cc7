#!/usr/bin/env python3
"""A virtual pointer on a wlroots compositor, for the Wayland end-to-end test.

Debian 12 packages no client of the virtual-pointer protocol (wlrctl is missing), so this speaks
the Wayland wire protocol itself: it binds zwlr_virtual_pointer_manager_v1, makes one pointer on
the default seat and keeps it for as long as it runs. A seat without a pointer device offers no
pointer to clients at all, so the pointer must exist before the program under test starts.

Commands, one per line on standard input; each is answered with "ok" or "error: ..." on
standard output once the compositor has processed it:
  move X Y        absolute position in the layout (WIDTH x HEIGHT given on the command line)
  click BUTTON    press and release: left or right
  quit
Usage: wayland_pointer.py WIDTH HEIGHT   (WAYLAND_DISPLAY and XDG_RUNTIME_DIR as for any client)
"""
import os
import socket
import struct
import sys
import time

BUTTONS = {"left": 0x110, "right": 0x111}  # BTN_LEFT, BTN_RIGHT from linux/input-event-codes.h


class Connection:
    def __init__(self):
        name = os.environ.get("WAYLAND_DISPLAY", "wayland-0")
        path = name if name.startswith("/") else os.path.join(os.environ["XDG_RUNTIME_DIR"], name)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.next_id = 2  # 1 is wl_display
        self.buffer = b""
        self.globals = {}  # interface -> (name, version)

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def send(self, obj, opcode, args=b""):
        self.sock.sendall(struct.pack("<II", obj, ((8 + len(args)) << 16) | opcode) + args)

    def events(self):
        """Reads one batch from the socket and yields (object, opcode, payload)."""
        chunk = self.sock.recv(65536)
        if not chunk:
            raise RuntimeError("the compositor closed the connection")
        self.buffer += chunk
        while len(self.buffer) >= 8:
            obj, word = struct.unpack_from("<II", self.buffer)
            size = word >> 16
            if len(self.buffer) < size:
                break
            payload, self.buffer = self.buffer[8:size], self.buffer[size:]
            yield obj, word & 0xFFFF, payload

    def roundtrip(self, registry=None):
        """wl_display.sync: returns once the compositor has handled every earlier request."""
        callback = self.new_id()
        self.send(1, 0, struct.pack("<I", callback))
        while True:
            for obj, opcode, payload in self.events():
                if obj == 1 and opcode == 0:  # wl_display.error
                    _, code = struct.unpack_from("<II", payload)
                    raise RuntimeError("protocol error %d: %s" % (code, string_at(payload, 8)))
                if obj == registry and opcode == 0:  # wl_registry.global
                    gname = struct.unpack_from("<I", payload)[0]
                    interface = string_at(payload, 4)
                    self.globals[interface] = (gname, struct.unpack_from("<I", payload, len(payload) - 4)[0])
                if obj == callback and opcode == 0:  # wl_callback.done
                    return


def string_at(payload, offset):
    length = struct.unpack_from("<I", payload, offset)[0]
    return payload[offset + 4:offset + 4 + length - 1].decode()


def pack_string(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)


def main():
    width, height = int(sys.argv[1]), int(sys.argv[2])
    wl = Connection()
    registry = wl.new_id()
    wl.send(1, 1, struct.pack("<I", registry))  # wl_display.get_registry
    wl.roundtrip(registry)
    interface = "zwlr_virtual_pointer_manager_v1"
    if interface not in wl.globals:
        print("error: the compositor has no %s" % interface, flush=True)
        return 1
    gname, _ = wl.globals[interface]
    manager = wl.new_id()
    wl.send(registry, 0, struct.pack("<I", gname) + pack_string(interface) + struct.pack("<II", 1, manager))
    pointer = wl.new_id()
    wl.send(manager, 0, struct.pack("<II", 0, pointer))  # create_virtual_pointer(default seat)
    wl.roundtrip()
    print("ok", flush=True)

    def stamp():
        return int(time.monotonic() * 1000) & 0xFFFFFFFF

    for line in sys.stdin:
        words = line.split()
        try:
            if words[:1] == ["move"] and len(words) == 3:
                x, y = int(words[1]), int(words[2])
                wl.send(pointer, 1, struct.pack("<IIIII", stamp(), x, y, width, height))  # motion_absolute
                wl.send(pointer, 4)  # frame
            elif words[:1] == ["click"] and len(words) == 2 and words[1] in BUTTONS:
                for state in (1, 0):
                    wl.send(pointer, 2, struct.pack("<III", stamp(), BUTTONS[words[1]], state))  # button
                    wl.send(pointer, 4)
                    wl.roundtrip()
                    time.sleep(0.05)
            elif words == ["quit"]:
                break
            else:
                print("error: unknown command %r" % line.strip(), flush=True)
                continue
            wl.roundtrip()
            print("ok", flush=True)
        except (OSError, RuntimeError) as error:
            print("error: %s" % error, flush=True)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
