#!/usr/bin/env python3
"""The README and the reference in docs/ as a reader follows them: every relative link leads to a
file of the checkout, and a link to a heading (`file.md#anchor`) to a heading that file has; the
first two commands the README shows are the run command and the test command, the run command
under "## Run" as scripts and readers take it from there.
Needs no Wine: it reads Markdown only.
Usage: check_docs.py   (CASELOOM_SOURCE_DIR names the checkout; default: this file's checkout)"""
import glob
import os
import re
import unittest

SOURCE = os.environ.get("CASELOOM_SOURCE_DIR") or os.path.normpath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
README = os.path.join(SOURCE, "README.md")


def documents():
    return [README] + sorted(glob.glob(os.path.join(SOURCE, "docs", "*.md")))


def split(text):
    """(is code, line) for every line: fenced blocks, and indented blocks after a blank line."""
    out = []
    fenced = in_block = False
    previous = ""
    for line in text.splitlines():
        if line.lstrip().startswith("```"):
            fenced = not fenced
            out.append((True, ""))
        elif fenced:
            out.append((True, line))
        elif line.startswith("    ") and (in_block or previous == ""):
            in_block = True
            out.append((True, line))
        else:
            in_block = False
            out.append((False, line))
        previous = line
    return out


def prose(text):
    """The text without its code, line for line: code blocks empty, inline code spans as "code"."""
    return ["" if code else re.sub(r"`[^`]*`", "code", line) for code, line in split(text)]


def anchor(heading):
    """A heading's anchor as GitHub and GitLab make it."""
    slug = heading.strip().lower()
    slug = re.sub(r"[^\w\- ]", "", slug)
    return slug.replace(" ", "-")


def anchors(path):
    with open(path, encoding="utf-8") as f:
        lines = prose(f.read())
    return {anchor(line.lstrip("#")) for line in lines if re.match(r"#{1,6} ", line)}


def links(path):
    """(line number, target) of every link of the document's prose."""
    with open(path, encoding="utf-8") as f:
        lines = prose(f.read())
    found = []
    for number, line in enumerate(lines, 1):
        for target in re.findall(r"\]\(([^)\s]+)\)", line):
            found.append((number, target))
    return found


def commands(path):
    """The commands the document shows, in order: its code lines but those of what the demo
    prints ("demo: ...")."""
    with open(path, encoding="utf-8") as f:
        return [line.strip() for code, line in split(f.read())
                if code and line.strip() and not line.strip().startswith("demo:")]


class DocsTest(unittest.TestCase):
    def test_every_relative_link_resolves(self):
        broken = []
        for path in documents():
            for number, target in links(path):
                if re.match(r"[a-z][a-z0-9+.-]*:", target):
                    continue  # an address outside the checkout
                file_part, _, fragment = target.partition("#")
                where = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) \
                    if file_part else path
                name = f"{os.path.relpath(path, SOURCE)}:{number}: {target}"
                if not os.path.exists(where):
                    broken.append(f"{name}: no such file")
                elif fragment and (not where.endswith(".md") or fragment not in anchors(where)):
                    broken.append(f"{name}: no such heading")
        self.assertEqual(broken, [])

    def test_the_readme_links_every_reference_document(self):
        linked = {os.path.normpath(os.path.join(SOURCE, t.partition("#")[0]))
                  for _, t in links(README)}
        self.assertEqual([d for d in documents()[1:] if d not in linked], [])

    def test_the_run_and_test_commands_come_first(self):
        self.assertEqual(commands(README)[:2], ["scripts/demo", "scripts/test"])
        with open(README, encoding="utf-8") as f:
            text = f.read()
        run = re.search(r"^## Run\n(.*?)^## ", text, re.S | re.M)
        self.assertIsNotNone(run, 'no "## Run" section')
        self.assertIn("\n    scripts/demo\n", run.group(1))

    def test_the_checker_sees_a_broken_link_and_heading(self):
        self.assertEqual(anchor("The package's own files"), "the-packages-own-files")
        self.assertEqual(anchor("Machines that emulate 32-bit code"),
                         "machines-that-emulate-32-bit-code")
        self.assertEqual(prose("a [x](y.md) `[z](w.md)`\n\n    [v](u.md)\n")[0],
                         "a [x](y.md) code")
        self.assertNotIn("[v](u.md)", "".join(prose("a\n\n    [v](u.md)\n")))


if __name__ == "__main__":
    unittest.main()
