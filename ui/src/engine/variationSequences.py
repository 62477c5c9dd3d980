#!/usr/bin/env python3
"""Writes variationSequences.ts beside this script: for each variation
selector, the characters after which Unicode lists it as choosing a look
(StandardizedVariants.txt and emoji-variation-sequences.txt, as Debian's
unicode-data package installs them under /usr/share/unicode).

Run: python3 variationSequences.py [UNICODE_DATA_FOLDER]
"""
import os
import sys

DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz"


def base36(n):
    text = ""
    while True:
        text = DIGITS[n % 36] + text
        n //= 36
        if n == 0:
            return text


def sequences(path):
    """The (base, selector) pairs a data file lists, and the file's first line."""
    pairs = set()
    with open(path, encoding="utf-8") as source:
        first = source.readline().strip("# \n")
        for line in source:
            fields = line.split("#", 1)[0].split(";", 1)[0].split()
            if len(fields) == 2:
                pairs.add((int(fields[0], 16), int(fields[1], 16)))
    return pairs, first


def encode(bases):
    """Sorted code points as runs: the gap from the end of the run before in
    base 36, and "+" and the run's length less one when it is longer than one."""
    parts = []
    previous = 0
    bases = sorted(bases)
    at = 0
    while at < len(bases):
        end = at
        while end + 1 < len(bases) and bases[end + 1] == bases[end] + 1:
            end += 1
        gap = base36(bases[at] - previous)
        parts.append(gap if end == at else f"{gap}+{base36(end - at)}")
        previous = bases[end]
        at = end + 1
    return " ".join(parts)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"
    standard, standard_name = sequences(os.path.join(folder, "StandardizedVariants.txt"))
    emoji, emoji_name = sequences(os.path.join(folder, "emoji", "emoji-variation-sequences.txt"))
    by_selector = {}
    for base, selector in standard | emoji:
        by_selector.setdefault(selector, set()).add(base)
    rows = "\n".join(f'  [0x{selector:x}, "{encode(bases)}"],' for selector, bases in sorted(by_selector.items()))
    text = f"""// Written by variationSequences.py from {standard_name} and
// {emoji_name}; do not edit.

/**
 * For each variation selector, the characters after which Unicode lists it
 * as choosing how they look: runs of code points, each the gap from the end
 * of the run before in base 36, and "+" and the run's length less one when
 * it is longer than one.
 */
export const variationBases: ReadonlyArray<readonly [number, string]> = [
{rows}
];
"""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "variationSequences.ts"), "w", encoding="utf-8") as out:
        out.write(text)


if __name__ == "__main__":
    main()
