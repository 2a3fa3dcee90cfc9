#!/usr/bin/env python3
"""Generates jet/index/keys/index_key_general_table.cpp: the per-character weights of
Jet 4's "General" text sort order, which index keys of text columns use.

The weights come from the Jackcess project (https://github.com/jahlborn/jackcess,
Apache License 2.0), which ships them as two data files measured against
indexes written by Access:

  src/main/resources/com/healthmarketscience/jackcess/index_codes_genleg.txt
      one line per character U+0000..U+00FF
  src/main/resources/com/healthmarketscience/jackcess/index_codes_ext_genleg.txt
      one line per character U+0100..U+FFFF, surrogates U+D800..U+DFFF left out

Each line is a kind letter followed by comma-separated hex byte strings:
  S<inline>                 simple: the inline bytes alone
  G<inline>                 significant: as simple for this sort order
  I<inline>,<extra>         international: inline bytes plus an accent code
  Z<inline>,<extra>,<flag>  kana: as I, plus a flag (1: small kana, stored as 2;
                            empty: any other, stored as 3)
  U<code>                   unprintable: no inline bytes, a trailing code
  P<modifier>               combining mark: added to the previous accent code
  X                         ignored
A hex string of odd length has lost a leading zero.

Access counts the letters a character sorts as, not the characters, where a
key records positions (the accent codes, the places of unprintable
characters): ß sorts as "ss" and takes two places. Such a character's inline
bytes are its letters' weights one after another, and every one-byte weight
is a letter's, so the letters are read off the bytes: a byte that is some
character's whole one-byte weight is a letter, any other byte starts a
two-byte one (Cyrillic, kana, CJK: one letter each).

The 63,488 lines compress into runs of characters of one kind whose inline
code grows by a constant step, so the generated file stays small.

Usage: gen_index_key_general_table.py <jackcess checkout> [<jackcess commit>]
Writes the table into jet/index/keys/ of the project holding this script.
"""

import os
import sys

RESOURCES = "src/main/resources/com/healthmarketscience/jackcess"
KINDS = {
    "X": "Ignored",
    "S": "Simple",
    "G": "Simple",
    "I": "International",
    "Z": "InternationalFlagged",
    "U": "Unprintable",
    "P": "AccentModifier",
}


def hex_bytes(text):
    if text == "":
        return b""
    if len(text) % 2:
        text = "0" + text
    return bytes.fromhex(text)


def read_lines(path, count):
    with open(path, encoding="ascii") as f:
        lines = f.read().split("\n")
    if len(lines) < count or any(line == "" for line in lines[:count]):
        sys.exit(f"{path}: expected {count} non-empty lines")
    return lines[:count]


def parse(char, line):
    kind = line[0]
    fields = line[1:].split(",") if len(line) > 1 else []
    entry = {"kind": KINDS[kind], "inline": b"", "extra": b"", "special": 0}
    if kind in "SG":
        entry["inline"] = hex_bytes(fields[0])
    elif kind == "I":
        entry["inline"], entry["extra"] = hex_bytes(fields[0]), hex_bytes(fields[1])
    elif kind == "Z":
        entry["inline"], entry["extra"] = hex_bytes(fields[0]), hex_bytes(fields[1])
        entry["special"] = 2 if fields[2] == "1" else 3
    elif kind in "UP":
        code = hex_bytes(fields[0])
        if len(code) != 1:
            sys.exit(f"U+{char:04X}: expected one code byte, got {line}")
        entry["special"] = code[0]
    if len(entry["inline"]) > 4 or len(entry["extra"]) > 2:
        sys.exit(f"U+{char:04X}: codes longer than the table holds: {line}")
    return entry


def count_letters(entries):
    """Sets each entry's "letters": how many places it takes in a key."""
    one_byte = {e["inline"][0] for _, e in entries if len(e["inline"]) == 1}
    for char, e in entries:
        inline, letters, i = e["inline"], 0, 0
        while i < len(inline):
            i += 1 if inline[i] in one_byte else 2
            letters += 1
        if i != len(inline):
            sys.exit(f"U+{char:04X}: cannot split its weights into letters: {inline.hex()}")
        # An accent code has one byte a letter (Ǆ: none on the D, a caron on the Z).
        if len(e["extra"]) not in (0, letters):
            sys.exit(f"U+{char:04X}: {len(e['extra'])} accent bytes for {letters} letters")
        e["letters"] = letters


def runs_of(entries):
    """Merges neighbouring characters that differ only by an inline code
    growing by a constant step."""
    runs = []
    for char, e in entries:
        code = int.from_bytes(e["inline"], "big")
        if runs:
            r = runs[-1]
            length = r["last"] - r["first"] + 1
            alike = (r["last"] + 1 == char and r["kind"] == e["kind"] and r["width"] == len(e["inline"]) and
                     r["letters"] == e["letters"] and r["extra"] == e["extra"] and r["special"] == e["special"])
            if alike and (length == 1 or code == r["code"] + r["step"] * length):
                if length == 1:
                    r["step"] = code - r["code"]
                r["last"] = char
                continue
        runs.append({"first": char, "last": char, "kind": e["kind"], "width": len(e["inline"]), "code": code,
                     "step": 0, "letters": e["letters"], "extra": e["extra"], "special": e["special"]})
    return runs


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    checkout = sys.argv[1]
    commit = sys.argv[2] if len(sys.argv) > 2 else "unknown"
    low = read_lines(os.path.join(checkout, RESOURCES, "index_codes_genleg.txt"), 0x100)
    high_chars = [c for c in range(0x100, 0x10000) if not 0xD800 <= c <= 0xDFFF]
    high = read_lines(os.path.join(checkout, RESOURCES, "index_codes_ext_genleg.txt"), len(high_chars))
    entries = [(c, parse(c, line)) for c, line in zip(list(range(0x100)) + high_chars, low + high)]
    count_letters(entries)
    runs = runs_of(entries)

    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "jet", "index", "keys", "index_key_general_table.cpp")
    with open(out, "w", encoding="ascii", newline="\n") as f:
        f.write("// Generated by scripts/gen_index_key_general_table.py; do not edit.\n")
        f.write("//\n")
        f.write("// Character weights of Jet 4's General text sort order, derived from the data\n")
        f.write("// files index_codes_genleg.txt and index_codes_ext_genleg.txt of the Jackcess\n")
        f.write(f"// project (https://github.com/jahlborn/jackcess, commit {commit}),\n")
        f.write("// Copyright (c) 2008 Health Market Science, Inc., licensed under the Apache\n")
        f.write("// License, Version 2.0 (http://www.apache.org/licenses/LICENSE-2.0).\n")
        f.write("#include \"jet/index/keys/index_key_general_table.h\"\n\n")
        f.write("namespace jet {\n\n")
        f.write("namespace {\n\n")
        f.write("constexpr GeneralCharRun kRuns[] = {\n")
        for r in runs:
            extra = int.from_bytes(r["extra"], "big") if r["extra"] else 0
            f.write(f"    {{0x{r['first']:04X}, 0x{r['last']:04X}, GeneralCharKind::{r['kind']}, {r['width']}, "
                    f"0x{r['code']:X}, {r['step']}, {r['letters']}, {len(r['extra'])}, 0x{extra:X}, 0x{r['special']:02X}}},\n")
        f.write("};\n\n")
        f.write("}  // namespace\n\n")
        f.write("std::span<const GeneralCharRun> GeneralCharRuns() { return kRuns; }\n\n")
        f.write("}  // namespace jet\n")
    print(f"{out}: {len(runs)} runs for {len(entries)} characters")


if __name__ == "__main__":
    main()
