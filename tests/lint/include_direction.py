#!/usr/bin/env python3
"""Fails when a file includes from a folder of src/ that it may not depend on.

The arrows point one way: platform <- wire <- control <- summary <- store <- {receiver, importer, mcp};
the app sees wire, control and summary only, so it can never reach a database.
"""
import pathlib
import re
import sys

ALLOWED = {
    "platform": set(),
    "wire": {"platform"},
    "control": {"platform", "wire"},
    "summary": {"platform", "wire", "control"},
    "store": {"platform", "wire", "control", "summary"},
    "importer": {"platform", "wire", "control", "summary", "store"},
    "receiver": {"platform", "wire", "control", "summary", "store", "importer"},
    "mcp": {"platform", "wire", "control", "summary", "store"},
    "app": {"platform", "wire", "control", "summary"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/')

src = pathlib.Path(sys.argv[1])
bad = []
for path in sorted(src.rglob("*")):
    if path.suffix not in (".h", ".cpp"):
        continue
    folder = path.relative_to(src).parts[0]
    if folder not in ALLOWED:  # src/main may include anything
        continue
    for lineno, text in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        m = INCLUDE.match(text)
        if not m:
            continue
        target = m.group(1)
        if target in ALLOWED and target != folder and target not in ALLOWED[folder]:
            bad.append(f"{path.relative_to(src)}:{lineno}: {folder}/ may not include {target}/")
for line in bad:
    print(line)
sys.exit(1 if bad else 0)
