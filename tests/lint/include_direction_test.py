#!/usr/bin/env python3
"""The include-direction lint catches includes planted against the arrows, and only those."""
import pathlib
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from include_direction import violations  # noqa: E402

SOUND = {
    "app/core/Model.h": ["summary/SummaryModel.h"],
    "app/kit/Panel.h": ["app/core/Model.h"],
    "app/cards/Card.h": ["app/kit/Panel.h"],
    "app/home/Pane.cpp": ["app/cards/Card.h", "app/kit/Panel.h"],
    "app/window/Window.cpp": ["app/home/Pane.h", "app/kit/Panel.h"],
    "main/app_main.cpp": ["app/window/Window.h"],
}
PLANTED = {
    "kit to a pane": ("app/kit/Panel.cpp", "app/home/Pane.h", "app/kit/ may not include app/home/"),
    "pane to the window": (
        "app/home/Pane.cpp", "app/window/Window.h", "app/home/ may not include app/window/"),
    "pane to a pane": (
        "app/cards/Card.cpp", "app/home/Pane.h", "app/cards/ may not include app/home/"),
    "core to the kit": ("app/core/Model.cpp", "app/kit/Panel.h", "app/core/ may not include app/kit/"),
    "app to the store": ("app/kit/Panel.cpp", "store/HealthStore.h", "app/kit/ may not include store/"),
    "an unknown folder": ("app/extra/Thing.h", "app/kit/Panel.h", "has no folder extra/"),
}


def tree(root, files):
    for name, includes in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text("".join(f'#include "{target}"\n' for target in includes))


failures = []
with tempfile.TemporaryDirectory() as top:
    src = pathlib.Path(top) / "sound"
    tree(src, SOUND)
    if found := violations(src):
        failures.append(f"a sound tree is refused: {found}")
    for case, (name, target, expected) in PLANTED.items():
        src = pathlib.Path(top) / case.replace(" ", "_")
        tree(src, {**SOUND, name: SOUND.get(name, []) + [target]})
        found = violations(src)
        if len(found) != 1 or expected not in found[0]:
            failures.append(f"{case}: expected one '{expected}', got {found}")
for line in failures:
    print(line)
sys.exit(1 if failures else 0)
