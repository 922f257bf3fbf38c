#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_portal_value: D-Bus messages in wire format
as a portal or a bus sends them (replies to ReadOne and Read, SettingChanged
signals, errors) with the value shapes the appearance watcher takes (u, b, d,
(ddd), one or two variants deep), and a few near misses. Run from this
folder:

    python3 make_portal_seeds.py
"""
import os
import struct

PORTAL_PATH = "/org/freedesktop/portal/desktop"
SETTINGS = "org.freedesktop.portal.Settings"
APPEARANCE = "org.freedesktop.appearance"
GNOME_A11Y = "org.gnome.desktop.a11y.interface"
GNOME_INTERFACE = "org.gnome.desktop.interface"


class Writer:
    """Marshals values; alignment counts from the start of the buffer."""

    def __init__(self, order):
        self.order = order  # "<" little-endian, ">" big-endian
        self.data = bytearray()

    def pad(self, n):
        while len(self.data) % n:
            self.data.append(0)

    def value(self, sig, v):
        if sig == "y":
            self.data.append(v)
        elif sig in "ub":
            self.pad(4)
            self.data += struct.pack(self.order + "I", v)
        elif sig == "i":
            self.pad(4)
            self.data += struct.pack(self.order + "i", v)
        elif sig == "d":
            self.pad(8)
            self.data += struct.pack(self.order + "d", v)
        elif sig.startswith("(") and sig.endswith(")"):
            # A struct of basic types: aligned to 8, then its members.
            self.pad(8)
            for member_sig, member in zip(sig[1:-1], v):
                self.value(member_sig, member)
        elif sig in "so":
            raw = v.encode()
            self.value("u", len(raw))
            self.data += raw + b"\0"
        elif sig == "g":
            raw = v.encode()
            self.data.append(len(raw))
            self.data += raw + b"\0"
        elif sig == "v":
            inner_sig, inner = v
            self.value("g", inner_sig)
            self.value(inner_sig, inner)
        else:
            raise ValueError(sig)


def message(kind, fields, body, order="<", serial=7):
    """kind: 1 call, 2 return, 3 error, 4 signal. fields: [(code, sig, value)].
    body: [(sig, value)]."""
    signature = "".join(sig for sig, _ in body)
    if signature:
        fields = fields + [(8, "g", signature)]
    b = Writer(order)
    for sig, v in body:
        b.value(sig, v)
    h = Writer(order)
    h.data += (b"l" if order == "<" else b"B") + bytes([kind, 0, 1])
    h.value("u", len(b.data))
    h.value("u", serial)
    array = Writer(order)
    for code, sig, v in fields:
        array.pad(8)
        array.value("y", code)
        array.value("v", (sig, v))
    h.value("u", len(array.data))
    h.pad(8)
    h.data += array.data
    h.pad(8)
    return bytes(h.data + b.data)


def reply(body, order="<"):
    return message(2, [(5, "u", 1), (7, "s", ":1.4")], body, order)


def setting_changed(namespace, key, value):
    return message(4, [(1, "o", PORTAL_PATH), (2, "s", SETTINGS), (3, "s", "SettingChanged"),
                       (7, "s", ":1.4")], [("s", namespace), ("s", key), ("v", value)])


SEEDS = {
    "readone-dark": reply([("v", ("u", 1))]),
    "readone-light": reply([("v", ("u", 2))]),
    "readone-big-endian": reply([("v", ("u", 1))], order=">"),
    "read-nested": reply([("v", ("v", ("u", 0)))]),
    "read-three-deep": reply([("v", ("v", ("v", ("u", 1))))]),
    "readone-string": reply([("v", ("s", "prefer-dark"))]),
    "readone-int": reply([("v", ("i", -1))]),
    "readone-plain-uint": reply([("u", 1)]),
    "readone-empty-body": reply([]),
    "error-not-found": message(3, [(4, "s", "org.freedesktop.portal.Error.NotFound"),
                                   (5, "u", 1)], [("s", "Requested setting not found")]),
    "signal-dark": setting_changed(APPEARANCE, "color-scheme", ("u", 1)),
    "signal-other-key": setting_changed(APPEARANCE, "contrast", ("u", 1)),
    "signal-string": setting_changed(APPEARANCE, "color-scheme", ("s", "dark")),
    "signal-nested": setting_changed(APPEARANCE, "color-scheme", ("v", ("u", 1))),
    "reply-then-signal": reply([("v", ("u", 0))]) + setting_changed(APPEARANCE, "color-scheme",
                                                                     ("u", 1)),
    "readone-bool": reply([("v", ("b", 1))]),
    "read-bool-nested": reply([("v", ("v", ("b", 0)))]),
    "readone-bool-not-0-or-1": reply([("v", ("b", 2))]),
    "readone-double": reply([("v", ("d", 1.25))]),
    "read-double-nested": reply([("v", ("v", ("d", 1.25)))]),
    "readone-double-nan": reply([("v", ("d", float("nan")))]),
    "readone-double-big-endian": reply([("v", ("d", 1.25))], order=">"),
    "readone-rgb": reply([("v", ("(ddd)", (0.2, 0.4, 0.6)))]),
    "read-rgb-nested": reply([("v", ("v", ("(ddd)", (0.2, 0.4, 0.6))))]),
    "readone-rgb-out-of-range": reply([("v", ("(ddd)", (1.5, -0.1, float("inf"))))]),
    "readone-rgb-two": reply([("v", ("(dd)", (0.2, 0.4)))]),
    "readone-rgb-four": reply([("v", ("(dddd)", (0.2, 0.4, 0.6, 0.8)))]),
    "readone-uint-triple": reply([("v", ("(uuu)", (1, 2, 3)))]),
    "signal-contrast": setting_changed(APPEARANCE, "contrast", ("u", 1)),
    "signal-reduced-motion": setting_changed(APPEARANCE, "reduced-motion", ("u", 1)),
    "signal-accent": setting_changed(APPEARANCE, "accent-color", ("(ddd)", (0.1, 0.5, 0.9))),
    "signal-accent-nested": setting_changed(APPEARANCE, "accent-color",
                                            ("v", ("(ddd)", (0.1, 0.5, 0.9)))),
    "signal-high-contrast": setting_changed(GNOME_A11Y, "high-contrast", ("b", 1)),
    "signal-animations-off": setting_changed(GNOME_INTERFACE, "enable-animations", ("b", 0)),
    "signal-text-scale": setting_changed(GNOME_INTERFACE, "text-scaling-factor", ("d", 1.25)),
    "signal-text-scale-uint": setting_changed(GNOME_INTERFACE, "text-scaling-factor", ("u", 2)),
}
SEEDS["readone-cut-short"] = SEEDS["readone-dark"][:-2]

if __name__ == "__main__":
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "portal_value")
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
