#!/usr/bin/env python3
"""Outside check of "xmltree.xml": runs xmltree_writer.exe under Wine and reads what it wrote.

Checks the byte-order mark and the declaration bytes, strict UTF-16LE without NUL units, LF
line ends and no CR anywhere, tab indentation by depth, well-formedness with python's
ElementTree (expat) and xmllint, Root holding exactly one GeneralNode, only GeneralNode,
FolderNode and LeafNode below it, attribute names and order, STATUS never "0" and always
decimal, the VALUETYPE/VALUESIZE rules of each value type (type 2 size from the text, type 6
base64 decoding to VALUESIZE bytes, type 8 DATA 0 or 1), that awkward texts reach an outside
reader intact, and the worked example byte for byte.

Usage: check_xmltree.py PATH/TO/xmltree_writer.exe
Environment: CASELOOM_SOURCE_DIR and CASELOOM_BUILD_DIR (set by ctest).
"""
import base64
import binascii
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.environ["CASELOOM_SOURCE_DIR"], "scripts"))
import setup_bounds  # noqa: E402

# A hang detector for one program: natively it takes seconds.
BOUND_SECONDS = setup_bounds.hang_bound(30)

SOURCE = os.environ["CASELOOM_SOURCE_DIR"]
BUILD = os.environ["CASELOOM_BUILD_DIR"]
DECLARATION = '<?xml version="1.0" encoding="utf-16"?>\n'
NODE_TAGS = {"GeneralNode", "FolderNode", "LeafNode"}
ATTRIBUTE_ORDER = ["SHORTDESC", "FULLDESC", "STATUS", "DATA", "VALUETYPE", "VALUESIZE"]
DECIMAL = re.compile(r"-?[0-9]+")
UNSIGNED = re.compile(r"[0-9]+")

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run_writer(writer, folder):
    windows_folder = "Z:" + os.path.abspath(folder).replace("/", "\\")
    # Output goes through files: a wineserver started by this run would hold a pipe open.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        run = subprocess.run([os.path.join(SOURCE, "scripts", "wine-run"), writer, windows_folder],
                             stdout=out, stderr=err, timeout=BOUND_SECONDS)
        out.seek(0)
        err.seek(0)
        output = out.read().decode("utf-8", "replace")
        errors = err.read().decode("utf-8", "replace")
    check(run.returncode == 0, f"xmltree_writer exited with {run.returncode}: {output} {errors}")
    check(output.rstrip().endswith("done"), f"xmltree_writer did not finish: {output!r}")


def check_bytes(name, data):
    """The layout rules that need the bytes; returns the decoded text or None."""
    check(data[:2] == b"\xff\xfe", f"{name}: no FF FE byte-order mark")
    check(data[2:82] == DECLARATION.encode("utf-16-le"), f"{name}: declaration bytes differ: {data[2:82]!r}")
    if not check(len(data) % 2 == 0, f"{name}: odd length {len(data)}"):
        return None
    try:
        text = data[2:].decode("utf-16-le", "strict")
    except UnicodeDecodeError as error:
        check(False, f"{name}: not strict UTF-16LE: {error}")
        return None
    check("\0" not in text, f"{name}: NUL unit")
    check("\r" not in text, f"{name}: CR in the file")
    check(text.endswith("</Root>\n"), f"{name}: does not end with </Root> LF")
    return text


def check_indentation(name, text):
    depth = 0
    for number, line in enumerate(text[len(DECLARATION):].split("\n")[:-1], start=2):
        body = line.lstrip("\t")
        closing = body.startswith("</")
        expected = depth - 1 if closing else depth
        check(len(line) - len(body) == expected, f"{name}: line {number} indented {len(line) - len(body)}, "
                                                  f"expected {expected}: {line!r}")
        check(not body[:1].isspace(), f"{name}: line {number} starts with a blank")
        if closing:
            depth -= 1
        elif not body.endswith("/>"):
            depth += 1
    check(depth == 0, f"{name}: elements left open")


def check_leaf(name, leaf):
    attributes = leaf.attrib
    title = attributes.get("SHORTDESC", "?")
    if "VALUETYPE" not in attributes:
        check("DATA" not in attributes and "VALUESIZE" not in attributes,
              f"{name}: leaf {title!r} without VALUETYPE has DATA or VALUESIZE")
        return
    value_type = attributes["VALUETYPE"]
    size = attributes.get("VALUESIZE", "")
    if not (check(UNSIGNED.fullmatch(value_type), f"{name}: leaf {title!r}: VALUETYPE {value_type!r}") and
            check(UNSIGNED.fullmatch(size), f"{name}: leaf {title!r}: VALUESIZE {size!r}")):
        return
    value_type, size = int(value_type), int(size)
    data = attributes.get("DATA")
    if value_type in (1, 2, 4, 5, 6, 7, 8):
        if not check(data is not None, f"{name}: leaf {title!r} of type {value_type} has no DATA"):
            return
    if value_type == 2:
        units = len(data.encode("utf-16-le")) // 2
        check(size == (units + 1) * 2, f"{name}: leaf {title!r}: text of {units} units with VALUESIZE {size}")
    elif value_type in (4, 7, 8):
        allowed = (4, 8) if value_type == 4 and title == "PageFaultCount" else (4,)
        check(size in allowed, f"{name}: leaf {title!r}: type {value_type} with VALUESIZE {size}")
    elif value_type == 5:
        check(size == 8, f"{name}: leaf {title!r}: type 5 with VALUESIZE {size}")
    if value_type in (4, 5):
        check(DECIMAL.fullmatch(data), f"{name}: leaf {title!r}: DATA {data!r} is not decimal")
    if value_type in (1, 7):
        check(UNSIGNED.fullmatch(data), f"{name}: leaf {title!r}: DATA {data!r} is not unsigned decimal")
    if value_type == 8:
        check(data in ("0", "1"), f"{name}: leaf {title!r}: flag DATA {data!r}")
    if value_type == 6:
        try:
            decoded = base64.b64decode(data, validate=True)
            check(len(decoded) == size, f"{name}: leaf {title!r}: {len(decoded)} bytes, VALUESIZE {size}")
        except binascii.Error as error:
            check(False, f"{name}: leaf {title!r}: DATA is not base64: {error}")


def check_tree(name, data):
    try:
        root = ElementTree.fromstring(data)
    except ElementTree.ParseError as error:
        check(False, f"{name}: ElementTree refuses it: {error}")
        return None
    check(root.tag == "Root" and not root.attrib, f"{name}: top element {root.tag} {root.attrib}")
    check(len(root) == 1 and root[0].tag == "GeneralNode", f"{name}: Root holds {[child.tag for child in root]}")
    for element in root.iter():
        if element is root:
            continue
        check(element.tag in NODE_TAGS, f"{name}: element {element.tag} below Root")
        names = list(element.attrib)
        check(names == [n for n in ATTRIBUTE_ORDER if n in names], f"{name}: attributes {names}")
        status = element.attrib.get("STATUS")
        if status is not None:
            check(DECIMAL.fullmatch(status) and int(status) != 0, f"{name}: STATUS {status!r}")
        if element.tag == "LeafNode":
            check_leaf(name, element)
        else:
            check(not {"DATA", "VALUETYPE", "VALUESIZE"} & set(names), f"{name}: {element.tag} with a value")
    return root


def check_xmllint(path):
    if shutil.which("xmllint") is None:
        return
    lint = subprocess.run(["xmllint", "--noout", path], capture_output=True, timeout=BOUND_SECONDS)
    check(lint.returncode == 0, f"xmllint refuses {path}: {lint.stderr.decode(errors='replace')}")


def leaf_titled(root, title):
    found = [element for element in root.iter("LeafNode") if element.get("SHORTDESC") == title]
    check(len(found) == 1, f"no single leaf titled {title!r}")
    return found[0] if found else None


def check_contents(root):
    """Awkward texts reach an outside reader as the writer meant them."""
    node = root[0]
    check(node.get("SHORTDESC") == "PC1" and node.get("FULLDESC") == "Collected by the test writer"
          and node.get("STATUS") == "-1", f"root node attributes {node.attrib}")
    ipconfig = leaf_titled(root, "ipconfig")
    if ipconfig is not None:
        check(ipconfig.get("DATA") == "\r\nWindows IP Configuration\r\n\r\n\tHost Name . : PC1\r\n",
              f"captured output changed: {ipconfig.get('DATA')!r}")
    network = [f for f in root.iter("FolderNode") if f.get("SHORTDESC") == "Network Status"]
    check(network and "STATUS" not in network[0].attrib, "STATUS 0 was written")
    keyboard = leaf_titled(root, "Keyboard 00000409 US")
    if keyboard is not None:
        check(keyboard.attrib == {"SHORTDESC": "Keyboard 00000409 US", "STATUS": "-1"},
              f"leaf without value: {keyboard.attrib}")
    texts = [f for f in root.iter("FolderNode") if f.get("SHORTDESC", "").startswith("Texts")]
    check(texts and texts[0].get("SHORTDESC") == "Texts & <markup> \"quoted\" 'single'"
          and texts[0].get("STATUS") == "2147483647", "markup characters in a title changed")
    controls = leaf_titled(root, "controls\ufffd\ufffd and \ufffd")
    if controls is not None:
        check(controls.get("DATA") == "bell\ufffd tab\t lone\ufffd pair\U0001F600 end",
              f"control characters: {controls.get('DATA')!r}")
    check(leaf_titled(root, "\u00e9t\u00e9 \u4e2d\u6587") is not None, "non-ASCII title lost")
    statuses = [f.get("STATUS") for f in root.iter("FolderNode") if f.get("SHORTDESC") == "level"]
    check(statuses == ["-2147483648", "5"] * 3, f"nested STATUS values {statuses}")


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    folder = os.path.join(BUILD, "collection_xmltree_output")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    run_writer(sys.argv[1], folder)

    for name in ("xmltree.xml", "example.xml"):
        path = os.path.join(folder, name)
        if not check(os.path.exists(path), f"{name} was not written"):
            continue
        data = open(path, "rb").read()
        text = check_bytes(name, data)
        if text is not None:
            check_indentation(name, text)
        root = check_tree(name, data)
        check_xmllint(path)
        if name == "xmltree.xml" and root is not None:
            check_contents(root)

    example = os.path.join(folder, "example.xml")
    expected = b"\xff\xfe" + (DECLARATION +
                              "<Root>\n"
                              "\t<GeneralNode SHORTDESC=\"PC1\" STATUS=\"-1\">\n"
                              "\t\t<FolderNode SHORTDESC=\"Network Status\" STATUS=\"-1\">\n"
                              "\t\t\t<LeafNode SHORTDESC=\"External IP\" STATUS=\"-1\" DATA=\"1.2.3.4\" "
                              "VALUETYPE=\"2\" VALUESIZE=\"16\"/>\n"
                              "\t\t</FolderNode>\n"
                              "\t</GeneralNode>\n"
                              "</Root>\n").encode("utf-16-le")
    if os.path.exists(example):
        check(open(example, "rb").read() == expected, "example.xml differs from the worked example")

    for failure in failures:
        print("FAIL:", failure)
    print(f"{'FAILED' if failures else 'PASSED'}: xmltree.xml checks ({len(failures)} failures)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
