#!/usr/bin/env python3
"""Fails when a file includes from a folder of src/ that it may not depend on.

The arrows point one way: platform <- wire <- control <- summary <- store <- {receiver, importer, mcp};
the app sees wire, control and summary only, so it can never reach a database. Inside the app they
point one way too: core <- kit <- the panes <- window <- src/main, and a pane includes another pane
only where it opens that pane's view.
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
PANES = {"cards", "detail", "home", "medical", "members", "workouts"}
APP_ALLOWED = {
    "core": set(),
    "kit": {"core"},
    "cards": {"core", "kit"},
    "detail": {"core", "kit"},
    "members": {"core", "kit"},
    "medical": {"core", "kit"},
    "workouts": {"core", "kit"},
    # The data tab shows the metric cards, opens a metric's detail sheet and the import sheet.
    "home": {"core", "kit", "cards", "detail", "members"},
    "window": {"core", "kit"} | PANES,
}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def area(parts):
    """The folder a path under src/ belongs to: its first part, or app/<folder> in the app."""
    if parts[0] == "app" and len(parts) > 2:
        return "app/" + parts[1]
    return parts[0]


def allowed(source):
    if source.startswith("app/"):
        return {"app/" + folder for folder in APP_ALLOWED.get(source[4:], set())} | ALLOWED["app"]
    return ALLOWED[source]


def violations(src):
    bad = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        parts = path.relative_to(src).parts
        source = area(parts)
        if parts[0] not in ALLOWED:  # src/main may include anything
            continue
        if source.startswith("app/") and source[4:] not in APP_ALLOWED:
            bad.append(f"{path.relative_to(src)}: app/ has no folder {parts[1]}/ in the lint")
            continue
        for lineno, text in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            m = INCLUDE.match(text)
            if not m or "/" not in m.group(1):
                continue
            target = area(pathlib.PurePosixPath(m.group(1)).parts)
            known = target.split("/")[0] in ALLOWED
            if known and target != source and target not in allowed(source):
                bad.append(f"{path.relative_to(src)}:{lineno}: {source}/ may not include {target}/")
    return bad


if __name__ == "__main__":
    found = violations(pathlib.Path(sys.argv[1]))
    for line in found:
        print(line)
    sys.exit(1 if found else 0)
