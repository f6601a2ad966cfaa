#!/usr/bin/env python3
"""Fails when a program source includes a folder above its own layer or a
folder beside it: the layers of README.md's drawing, lowest first. Run from
anywhere; prints each offending include as FILE:LINE: reason."""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent

# Each layer's folders; a folder may include itself and any lower layer.
LAYERS = [
    ["base"],
    ["platform/terminal", "platform/voice", "platform/serial"],
    ["decode/alerts"],
    ["pcfft", "sndblstr", "mouse", "decode"],
    ["share/table"],
    ["share/scanner"],
    ["share/screen"],
    ["share/screen/windows"],
    ["share/input"],
    ["share/app"],
]
# chanmake shares nothing with tonegrid but the printable-text helpers; the
# virtual scanner plays the radio from the protocol alone, sharing nothing.
SEPARATE = {"chanmake": {"base", "chanmake"},
            "tools/virtual_scanner": {"tools/virtual_scanner"}}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path):
    """The layered folder a project path lies in, or None."""
    # The deepest folder that holds it: share/screen/windows, not share/screen.
    folders = sorted((f for layer in LAYERS for f in layer), key=len, reverse=True)
    for folder in folders:
        if path == folder or path.startswith(folder + "/"):
            return folder
    for folder in SEPARATE:
        if path.startswith(folder + "/"):
            return folder
    return None


def rank(folder):
    for i, layer in enumerate(LAYERS):
        if folder in layer:
            return i
    return None


def allowed(src, dst):
    if src in SEPARATE:
        return dst in SEPARATE[src]
    if src == dst:
        return True
    return rank(dst) is not None and rank(dst) < rank(src)


def main():
    problems = []
    sources = [p for top in ("base", "platform", "pcfft", "sndblstr", "mouse", "decode",
                             "share", "chanmake", "tools/virtual_scanner")
               for p in sorted((ROOT / top).rglob("*")) if p.suffix in (".h", ".cpp")]
    for path in sources:
        rel = path.relative_to(ROOT).as_posix()
        src = folder_of(rel)
        if src is None:
            problems.append(f"{rel}: in no layer of the drawing")
            continue
        for n, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            dst = folder_of(m.group(1))
            if dst is None:
                continue
            if not allowed(src, dst):
                problems.append(f"{rel}:{n}: {src} includes {dst}, which is not below it")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
