#!/usr/bin/env python3
"""Checks the byte and JSON forms that routing_console prints against python's own encoders:
struct for numbers and records, str.encode for texts, json for JSON text and envelopes.

Every command goes to one run of the console (a Windows process start costs seconds where 32-bit
code is emulated).

usage: routing_console_check.py ROUTING_CONSOLE.exe   (run by ctest; CASELOOM_SOURCE_DIR set)
"""
import json
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.environ["CASELOOM_SOURCE_DIR"], "scripts"))
import setup_bounds  # noqa: E402

SIGNATURE = "9A72A4B6-3419-4C56-81AD-866403B280F6"


def console(tool, commands):
    """Each command's lines as a dictionary of label to value, from one run of the console."""
    arguments = [part for number, command in enumerate(commands) for part in ("--and",) * (number > 0) + command]
    run = [os.path.join(os.environ["CASELOOM_SOURCE_DIR"], "scripts", "wine-run"), tool, *arguments]
    # A hang detector: natively the run takes a tenth of a second.
    result = subprocess.run(run, capture_output=True, timeout=setup_bounds.hang_bound(30))
    if result.returncode != 0:
        raise AssertionError("%s failed (%d): %s" % (arguments, result.returncode, result.stderr.decode(errors="replace")))
    shown = []
    for line in result.stdout.decode("utf-8").splitlines():
        label, _, value = line.partition(": ")
        if label == "command":
            shown.append({})
        else:
            shown[-1][label] = value
    assert len(shown) == len(commands), (len(shown), result.stdout)
    return shown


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


VALUE_COMMANDS = [("data", type_name, given) for type_name, given, _, _ in VALUES] + [("data", "json", "{\"a\":1}")]


def check_values(outputs):
    for (type_name, given, blob, data), shown in zip(VALUES, outputs):
        assert shown["blob"] == blob.hex(), (type_name, given, shown["blob"], blob.hex())
        envelope_text = shown["envelope"]
        envelope = json.loads(envelope_text)
        assert list(envelope.keys()) == ["data", "signature", "type"], envelope_text
        assert envelope["signature"] == SIGNATURE, envelope_text
        assert envelope["type"] == type_name, envelope_text
        assert envelope["data"] == data, (type_name, envelope["data"], data)
    json_blob = outputs[-1]["blob"]
    assert json_blob == "7b2261223a317d0a", json_blob


def record(name, number, text):
    return (struct.pack("<I", len(name)) + name.encode() + struct.pack("<q", number) +
            struct.pack("<I", len(text)) + text.encode())


# Entries in byte-wise name order whatever order they were given in.
PARAMETER_COMMANDS = [("params", "a=1:x"), ("params", "b=-1", "B=2:t", "a=3"), ("params",)]


def check_parameters(outputs):
    shown = outputs[0]["bytes"]
    assert shown == "010000006101000000000000000100000078", shown
    assert shown == record("a", 1, "x").hex()
    shown = outputs[1]["bytes"]
    expected = record("B", 2, "t") + record("a", 3, "") + record("b", -1, "")
    assert shown == expected.hex(), (shown, expected.hex())
    assert outputs[2]["bytes"] == ""


LISTING_COMMANDS = [("route", "enumerate")]


def check_handler_listing(outputs):
    listing = json.loads(outputs[0]["handlers"])
    assert len(listing) == 2 and listing[1] == [], listing
    lists = listing[0]
    assert [entry["type"] for entry in lists] == [
        {"value": 1, "name": "event"}, {"value": 2, "name": "request"}, {"value": 3, "name": "snowball"}], lists
    for entry in lists:
        assert isinstance(entry["handlers"], list), entry


def main():
    checks = [(VALUE_COMMANDS, check_values), (PARAMETER_COMMANDS, check_parameters),
              (LISTING_COMMANDS, check_handler_listing)]
    outputs = console(sys.argv[1], [command for commands, _ in checks for command in commands])
    for commands, judge in checks:
        judge(outputs[:len(commands)])
        outputs = outputs[len(commands):]
    print("routing console forms match python's encoders")


if __name__ == "__main__":
    main()
