#!/usr/bin/python3
"""What a screen reader sees of Kestrun's window, read through the session's AT-SPI bus.

Answers one JSON request per line on standard input with one JSON line on standard output, which
carries the request's "id" (the first line, {"id": 0, "ready": true}, says the reader is up):
  {"op": "tree"}   the web document's accessible tree, flat, in tree order, as known from the
                   application's events (what a screen reader knows); with "fresh": true, asked anew
  {"op": "focus"}  the focus events received since the last "focus" request
Focus is followed through the bus's events, as a screen reader follows it, not by polling states.
"""
import json
import sys

import pyatspi
from gi.repository import GLib

STATES = {
    pyatspi.STATE_SHOWING: "showing",
    pyatspi.STATE_VISIBLE: "visible",
    pyatspi.STATE_FOCUSABLE: "focusable",
    pyatspi.STATE_FOCUSED: "focused",
    pyatspi.STATE_CHECKED: "checked",
    pyatspi.STATE_PRESSED: "pressed",
    pyatspi.STATE_SELECTED: "selected",
    pyatspi.STATE_SELECTABLE: "selectable",
    pyatspi.STATE_CHECKABLE: "checkable",
    pyatspi.STATE_EDITABLE: "editable",
    pyatspi.STATE_ENABLED: "enabled",
    pyatspi.STATE_SENSITIVE: "sensitive",
    pyatspi.STATE_BUSY: "busy",
    pyatspi.STATE_MULTI_LINE: "multi-line",
}
focus_events = []


def describe(acc):
    """Role, name, description, states and window-relative extents of one accessible."""
    state = acc.getState()
    try:
        ext = acc.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        rect = [ext.x, ext.y, ext.width, ext.height]
    except NotImplementedError:
        rect = None
    return {
        "path": acc.path,
        "role": acc.getRoleName(),
        "name": acc.name or "",
        "description": acc.description or "",
        "states": [n for s, n in STATES.items() if state.contains(s)],
        "rect": rect,
    }


def find_document_anywhere():
    """The session runs one application with a web view: its document (whatever the app's name)."""
    for app in pyatspi.Registry.getDesktop(0):
        doc = find_document(app) if app is not None else None
        if doc is not None:
            return doc
    return None


def find_document(acc, depth=0):
    if acc is None or depth > 12:
        return None
    if acc.getRole() == pyatspi.ROLE_DOCUMENT_WEB:
        return acc
    for i in range(acc.childCount):
        found = find_document(acc.getChildAtIndex(i), depth + 1)
        if found is not None:
            return found
    return None


def flat_tree(doc):
    nodes = []

    def walk(acc, depth, parent):
        if acc is None:
            return
        node = describe(acc)
        node["depth"] = depth
        node["parent"] = parent
        me = len(nodes)
        nodes.append(node)
        for i in range(acc.childCount):
            walk(acc.getChildAtIndex(i), depth + 1, me)

    walk(doc, 0, -1)
    return nodes


def answer(request):
    op = request.get("op")
    if op == "tree":
        doc = find_document_anywhere()
        if doc is None:
            apps = [a.name for a in pyatspi.Registry.getDesktop(0) if a is not None]
            return {"error": f"no web document on the accessibility bus (applications: {apps})"}
        if request.get("fresh"):
            doc.clearCache()
        return {"nodes": flat_tree(doc)}
    if op == "focus":
        events = list(focus_events)
        focus_events.clear()
        return {"events": events}
    return {"error": f"unknown request {op!r}"}


def in_page(acc):
    """Whether the accessible is inside the web document (and not one of the window's widgets)."""
    for _ in range(64):
        if acc is None:
            return False
        if acc.getRole() == pyatspi.ROLE_DOCUMENT_WEB:
            return True
        acc = acc.parent
    return False


def on_focus(event):
    if event.detail1 != 1:
        return
    try:
        focus_events.append({**describe(event.source), "inPage": in_page(event.source)})
    except Exception as e:  # an accessible that went away while the event travelled
        focus_events.append({"error": str(e)})


def on_stdin(channel, condition):
    line = channel.readline()
    if not line:
        pyatspi.Registry.stop()
        return False
    request = {}
    try:
        request = json.loads(line)
        reply = answer(request)
    except Exception as e:
        reply = {"error": f"{type(e).__name__}: {e}"}
    reply["id"] = request.get("id")
    sys.stdout.write(json.dumps(reply, ensure_ascii=False) + "\n")
    sys.stdout.flush()
    return True


def on_change(event):
    """The bus delivers changes only to listeners; libatspi's cache learns from them on the way."""


pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
pyatspi.Registry.registerEventListener(
    on_change, "object:state-changed", "object:property-change", "object:children-changed"
)
stdin = GLib.IOChannel.unix_new(sys.stdin.fileno())
GLib.io_add_watch(stdin, GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, on_stdin)
sys.stdout.write(json.dumps({"id": 0, "ready": True}) + "\n")
sys.stdout.flush()
pyatspi.Registry.start()
