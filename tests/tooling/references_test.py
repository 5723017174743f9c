#!/usr/bin/env python3
"""Every script and every make target the sources and docs name exists:
`scripts/<name>.sh` or `.py` anywhere in the tree, and `make TARGET` written
as code in the Markdown files and the Makefile's comments. Prints each name
that is missing, with where it was named, and exits 1.

    tests/tooling/references_test.py [SOURCE_DIR]"""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
SKIP_DIRS = {".git", "node_modules", "corpus"}
TEXT = (".sh", ".py", ".md", ".txt", ".cmake", ".cpp", ".h", ".mjs", ".js", ".html", ".replay")
SCRIPT = re.compile(r"\bscripts/([A-Za-z0-9_.-]+\.(?:sh|py))\b")
MAKE = re.compile(r"`make ((?:[A-Z_]+=\S+ )*)([a-z][a-z-]*)")


def sources():
    for folder, dirs, files in os.walk(ROOT):
        dirs[:] = [d for d in dirs if d not in SKIP_DIRS and not d.startswith("build")]
        for name in files:
            if name.endswith(TEXT) or name in ("Makefile", "CMakeLists.txt"):
                yield os.path.join(folder, name)


def make_targets():
    with open(os.path.join(ROOT, "Makefile")) as f:
        return set(re.findall(r"^([a-z][a-z-]*)\s*:(?!=)", f.read(), re.M))


def main():
    targets = make_targets()
    missing = []
    for path in sources():
        with open(path, errors="replace") as f:
            text = f.read()
        where = os.path.relpath(path, ROOT)
        for name in SCRIPT.findall(text):
            if not os.path.isfile(os.path.join(ROOT, "scripts", name)):
                missing.append("%s names scripts/%s" % (where, name))
        if path.endswith(".md") or os.path.basename(path) == "Makefile":
            for _, target in MAKE.findall(text):
                if target not in targets:
                    missing.append("%s names `make %s`" % (where, target))
    if missing:
        print("names of things that do not exist:\n  " + "\n  ".join(sorted(set(missing))), file=sys.stderr)
        sys.exit(1)
    print("%d make targets; every script and target named exists" % len(targets))


main()
