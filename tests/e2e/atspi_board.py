#!/usr/bin/env python3
# The board as a screen reader meets it, through AT-SPI: started by accessibility_test.sh
# inside a session bus of its own (dbus-run-session) and a network namespace with nothing but
# the loopback interface. Starts the program, drives it with real keys (xdotool) and reads
# back what AT-SPI says: the focus events of the board's cells, their names, the table of
# 19 x 19 cells, the log's and the readout's names, and a peer's chat line spoken through a
# notification.
#
# Usage: atspi_board.py PATH_TO_PEBBLECAST LOG_FILE
# Prints "FAIL: ..." for every check that fails and exits 1 if any did; 0 when all passed.

import signal
import socket
import struct
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

program, log_path = sys.argv[1], sys.argv[2]
failures = 0


def fail(message):
    global failures
    failures += 1
    print("FAIL: " + message, flush=True)


def ok(message):
    print("ok: " + message, flush=True)


def die(message):
    fail(message)
    sys.exit(1)


events = []


def on_event(event):
    try:
        source = event.source
        source.clearCache()
        events.append((event.type, source.getRoleName(), source.name, event.detail1))
    except Exception as error:  # an object gone by the time the event is read
        events.append((event.type, "?", "<%s>" % error, event.detail1))


def pump(seconds):
    """Runs the main loop for `seconds`, so that events arrive."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.02)


def wait_until(seconds, check):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        pump(0.1)
        value = check()
        if value:
            return value
    return None


def key(*names):
    for name in names:
        subprocess.run(["xdotool", "key", "--delay", "60", name], check=False)
        pump(0.15)


# A timeout's SIGTERM ends the run through the `finally` below, which ends the program.
signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

log = open(log_path, "w")
app = subprocess.Popen([program], stdout=log, stderr=subprocess.STDOUT)
try:
    pyatspi.Registry.registerEventListener(
        on_event,
        "focus:",
        "object:state-changed:focused",
        "object:property-change:accessible-name",
        "object:state-changed:showing",
    )

    def find_app():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            child = desktop.getChildAtIndex(i)
            try:
                if child is not None and child.get_process_id() == app.pid:
                    return child
            except Exception:
                pass
        return None

    application = wait_until(30, find_app)
    if application is None:
        die("the program never appeared on the AT-SPI bus")
    ok("the program is on the AT-SPI bus as %r" % application.name)

    def find_window():
        for i in range(application.childCount):
            child = application.getChildAtIndex(i)
            if child is not None and child.name == "Pebblecast":
                return child
        return None

    window = wait_until(10, find_window)
    if window is None:
        die("no accessible window named Pebblecast")

    children = [window.getChildAtIndex(i) for i in range(window.childCount)]

    def child_named(role, name_start):
        for child in children:
            if child is not None and child.getRoleName() == role and child.name.startswith(name_start):
                return child
        return None

    board = child_named("table", "盤")
    if board is None:
        die("no table named 盤 among the window's children: %s"
            % [(c.getRoleName(), c.name) for c in children if c is not None])
    table = board.queryTable()
    if (table.nRows, table.nColumns) != (19, 19):
        fail("the board is a table of %d x %d" % (table.nRows, table.nColumns))
    if board.childCount != 361:
        fail("the board has %d children, not 361 cells" % board.childCount)
    if table.getRowDescription(15) != "15行" or table.getColumnDescription(3) != "3列":
        fail("row 15 is described %r and column 3 %r" % (table.getRowDescription(15), table.getColumnDescription(3)))
    ok("the board is a table of 19 x 19 cells")

    log_edit = child_named("text", "チャット")
    if log_edit is None:
        fail("no text named チャット (the chat log)")
    readout = child_named("label", "ポインタの位置")
    if readout is None or readout.name != "ポインタの位置: なし":
        fail("the readout says %r before any move" % (readout.name if readout else None))

    def cell_name(x, y):
        cell = table.getAccessibleAt(y, x)
        cell.clearCache()
        return cell.name

    def last_focus():
        for kind, role, name, detail in reversed(events):
            if kind.startswith("object:state-changed:focused") and detail == 1:
                return role, name
        return None

    # The window takes the keyboard; the message entry has the focus at start.
    window_id = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.pid), "--name", "^Pebblecast$"],
                               capture_output=True, text=True).stdout.split()
    if not window_id:
        die("no X window of the program")
    subprocess.run(["xdotool", "windowfocus", "--sync", window_id[0]], check=False)
    pump(0.5)

    # Six Tabs from the message entry reach the board; its focused cell is the middle one.
    key("Tab", "Tab", "Tab", "Tab", "Tab")
    focus = wait_until(3, last_focus)
    if not focus or focus[1] != "接続: 未接続":
        fail("five Tabs focused %r, not the connect button" % (focus,))
    events.clear()
    key("Tab")
    focus = wait_until(3, lambda: (last_focus() or ("", ""))[0] == "table cell" and last_focus())
    if not focus or focus != ("table cell", "9列 9行 空"):
        fail("the sixth Tab focused %r, not the board's cell 9列 9行 空" % (last_focus(),))
    else:
        ok("the sixth Tab focuses the cell %s" % focus[1])

    def expect_focus(keys, name, what):
        events.clear()
        key(*keys)
        got = wait_until(3, lambda: last_focus() == ("table cell", name) and last_focus())
        if not got:
            fail("%s: the focused cell is %r, expected %r" % (what, last_focus(), name))
        else:
            ok("%s: focus on %s" % (what, name))

    expect_focus(["Right", "Right", "Up"], "11列 8行 空", "two rights and an up")
    expect_focus(["Home"], "0列 8行 空", "home")
    expect_focus(["End"], "18列 8行 空", "end")
    expect_focus(["ctrl+Home"], "0列 0行 空", "ctrl+home")
    expect_focus(["ctrl+End"], "18列 18行 空", "ctrl+end")
    events.clear()
    key("Right", "Down")
    if last_focus() is not None:
        fail("moving past the corner reported a focus change: %r" % (last_focus(),))

    expect_focus(["ctrl+Home", "Right", "Right", "Right"] + ["Down"] * 15, "3列 15行 空", "to (3, 15)")

    def expect_name(keys, name, what):
        events.clear()
        key(*keys)

        def renamed():
            for kind, role, got, _ in events:
                if kind.startswith("object:property-change:accessible-name") and role == "table cell":
                    return got
            return None

        got = wait_until(3, renamed)
        if got != name:
            fail("%s: the focused cell was renamed %r, expected %r" % (what, got, name))
        if cell_name(3, 15) != name:
            fail("%s: the table's cell (3, 15) reads %r, expected %r" % (what, cell_name(3, 15), name))
        if got == name and cell_name(3, 15) == name:
            ok("%s: the cell reads %s" % (what, name))

    expect_name(["space"], "3列 15行 白", "space places white")
    expect_name(["Delete"], "3列 15行 空", "delete empties it")
    expect_name(["shift+space"], "3列 15行 黒", "shift+space places black")
    events.clear()
    key("shift+space")
    pump(0.3)
    if any(kind.startswith("object:property-change:accessible-name") and role == "table cell"
           for kind, role, _, _ in events):
        fail("shift+space on a black stone renamed the cell")

    readout.clearCache()
    if readout.name != "ポインタの位置: X:[03] y:[15]":
        fail("the readout says %r with the cursor on (3, 15)" % readout.name)
    else:
        ok("the readout follows the cursor: %s" % readout.name)

    # Every cell read back through the table: one black stone, the rest empty.
    stones = []
    for y in range(19):
        for x in range(19):
            name = cell_name(x, y)
            if name != "%d列 %d行 空" % (x, y):
                stones.append(name)
    if stones != ["3列 15行 黒"]:
        fail("the board's cells read %r besides the empty ones" % stones)
    else:
        ok("361 cells read back: one black stone at (3, 15)")

    # A session on the loopback interface, opened with the keyboard: Shift+Tab back to the
    # connect button, Space, and Enter in the session dialog.
    key("shift+Tab", "space")
    time.sleep(1)
    subprocess.run(["xdotool", "key", "Return"], check=False)
    pump(1)

    def bound():
        out = subprocess.run(["ss", "-Hulpn", "sport = :1500"], capture_output=True, text=True).stdout
        return "pid=%d," % app.pid in out

    if not wait_until(10, bound):
        fail("no session: the program holds no UDP socket on port 1500")
    else:
        # A chat line from a peer, sent to the program's port; a screen reader speaks it as a
        # notification, wherever the focus is.
        events.clear()
        line = "jiro>こんにちは"
        datagram = struct.pack("<Ii", 0x5EED, 13) + line.encode("cp932") + b"\0\0"
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as peer:
            peer.sendto(datagram, ("127.0.0.1", 1500))

        def spoken():
            for kind, role, name, detail in events:
                if kind.startswith("object:state-changed:showing") and role == "notification" and detail == 1:
                    return name
            return None

        got = wait_until(5, spoken)
        if got != line:
            fail("the peer's line was shown as a notification named %r, expected %r (events: %r)"
                 % (got, line, events[-10:]))
        else:
            ok("a peer's line is shown as a notification: %s" % got)
finally:
    app.terminate()
    try:
        app.wait(10)
    except subprocess.TimeoutExpired:
        app.kill()
        app.wait()

sys.exit(1 if failures else 0)
