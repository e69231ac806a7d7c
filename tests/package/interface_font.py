#!/usr/bin/env python3
"""Says which of the given font files draw every character of the interface's texts.

usage: interface_font.py SOURCE_DIR FONT_FILE...

The texts are the non-ASCII characters of the string literals in the program's and the login
module's sources, plus the standard buttons Qt's own translation shows. Prints "OK <file>: <family>"
for each face that has them all and exits 0 when there is one; otherwise prints what the best face
lacks and exits 1. Reads the fonts with fc-query, so it works on fonts of another root.
"""
import glob
import os
import re
import subprocess
import sys

TEXT_SOURCES = ["agent/resources", "agent/ui", "agent/log", "agent/shell", "loginmodule"]
QT_BUTTONS = "是否確定取消"  # Yes, No, OK, Cancel in Qt's Traditional Chinese translation


def interface_characters(source_dir):
    characters = set(QT_BUTTONS)
    for folder in TEXT_SOURCES:
        for path in glob.glob(os.path.join(source_dir, folder, "*.cpp")):
            with open(path, encoding="utf-8") as source:
                for literal in re.findall(r'"((?:[^"\\\n]|\\.)*)"', source.read()):
                    characters.update(c for c in literal if ord(c) > 0x7F)
    return characters


def faces(font_file):
    """(family, set of code point ranges) for each face of the file."""
    out = subprocess.run(["fc-query", "--format=%{family[0]}\t%{charset}\n", font_file],
                         check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        family, _, charset = line.partition("\t")
        ranges = []
        for part in charset.split():
            low, _, high = part.partition("-")
            ranges.append((int(low, 16), int(high or low, 16)))
        yield family, ranges


def missing(characters, ranges):
    return sorted(c for c in characters if not any(lo <= ord(c) <= hi for lo, hi in ranges))


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    characters = interface_characters(argv[1])
    if len(characters) < 50:  # the sources moved: a check of nothing proves nothing
        print(f"only {len(characters)} interface characters found under {argv[1]}", file=sys.stderr)
        return 2
    best = None
    for font_file in argv[2:]:
        for family, ranges in faces(font_file):
            lacking = missing(characters, ranges)
            if not lacking:
                print(f"OK {font_file}: {family}")
                best = (font_file, family, [])
            elif best is None or (best[2] and len(lacking) < len(best[2])):
                best = (font_file, family, lacking)
    if best is None:
        print("no font given", file=sys.stderr)
        return 1
    if best[2]:
        print(f"no font has all {len(characters)} interface characters; {best[0]} ({best[1]}) "
              f"lacks {''.join(best[2])}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
