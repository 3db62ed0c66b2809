#!/usr/bin/env python3
"""Checks the byte and JSON forms that routing_console prints against python's own encoders:
struct for numbers and records, str.encode for texts, json for JSON text and envelopes.

usage: routing_console_check.py ROUTING_CONSOLE.exe   (run by ctest; CASELOOM_SOURCE_DIR set)
"""
import json
import os
import struct
import subprocess
import sys

SIGNATURE = "9A72A4B6-3419-4C56-81AD-866403B280F6"


def console(tool, *arguments):
    command = [os.path.join(os.environ["CASELOOM_SOURCE_DIR"], "scripts", "wine-run"), tool, *arguments]
    result = subprocess.run(command, capture_output=True, timeout=120)
    if result.returncode != 0:
        raise AssertionError("%s failed (%d): %s" % (arguments, result.returncode, result.stderr.decode(errors="replace")))
    lines = {}
    for line in result.stdout.decode("utf-8").splitlines():
        label, _, value = line.partition(": ")
        lines[label] = value
    return lines


def compact_json(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=True)


# type, value as given to the console, expected blob, expected JSON "data"
VALUES = [
    ("int32", "1", struct.pack("<i", 1), 1),
    ("int32", "-2", struct.pack("<i", -2), -2),
    ("int8", "-128", struct.pack("<b", -128), -128),
    ("uint16", "65535", struct.pack("<H", 65535), 65535),
    ("int64", "-9223372036854775808", struct.pack("<q", -2**63), -2**63),
    ("uint64", "18446744073709551615", struct.pack("<Q", 2**64 - 1), 2**64 - 1),
    ("bool", "true", struct.pack("<?", True), True),
    ("double", "0.5", struct.pack("<d", 0.5), 0.5),
    ("long double", "2", struct.pack("<d", 2.0), 2.0),
    ("float", "1.5", struct.pack("<f", 1.5), 1.5),
    ("string", "abc", "abc".encode("utf-8"), "abc"),
    ("wstring", "\"caf\\u00e9 \\u20ac\"", "caf\u00e9 \u20ac".encode("utf-16-le"), "caf\u00e9 \u20ac"),
    ("binary", "[0,255,7]", bytes([0, 255, 7]), [0, 255, 7]),
    ("json", "{\"a\":1}", (compact_json({"a": 1}) + "\n").encode(), {"a": 1}),
]


def check_values(tool):
    for type_name, given, blob, data in VALUES:
        shown = console(tool, "data", type_name, given)
        assert shown["blob"] == blob.hex(), (type_name, given, shown["blob"], blob.hex())
        envelope_text = shown["envelope"]
        envelope = json.loads(envelope_text)
        assert list(envelope.keys()) == ["data", "signature", "type"], envelope_text
        assert envelope["signature"] == SIGNATURE, envelope_text
        assert envelope["type"] == type_name, envelope_text
        assert envelope["data"] == data, (type_name, envelope["data"], data)
    json_blob = console(tool, "data", "json", "{\"a\":1}")["blob"]
    assert json_blob == "7b2261223a317d0a", json_blob


def record(name, number, text):
    return (struct.pack("<I", len(name)) + name.encode() + struct.pack("<q", number) +
            struct.pack("<I", len(text)) + text.encode())


def check_parameters(tool):
    shown = console(tool, "params", "a=1:x")["bytes"]
    assert shown == "010000006101000000000000000100000078", shown
    assert shown == record("a", 1, "x").hex()
    # Entries in byte-wise name order whatever order they were given in.
    shown = console(tool, "params", "b=-1", "B=2:t", "a=3")["bytes"]
    expected = record("B", 2, "t") + record("a", 3, "") + record("b", -1, "")
    assert shown == expected.hex(), (shown, expected.hex())
    assert console(tool, "params")["bytes"] == ""


def check_handler_listing(tool):
    listing = json.loads(console(tool, "route", "enumerate")["handlers"])
    assert len(listing) == 2 and listing[1] == [], listing
    lists = listing[0]
    assert [entry["type"] for entry in lists] == [
        {"value": 1, "name": "event"}, {"value": 2, "name": "request"}, {"value": 3, "name": "snowball"}], lists
    for entry in lists:
        assert isinstance(entry["handlers"], list), entry


def main():
    tool = sys.argv[1]
    check_values(tool)
    check_parameters(tool)
    check_handler_listing(tool)
    print("routing console forms match python's encoders")


if __name__ == "__main__":
    main()
