#!/usr/bin/env python3
"""Writes drawsNothing.ts beside this script, and the same set for the native
side as src/mcp/client/draws_nothing.h: the characters that draw
nothing, as Unicode's data (Debian's unicode-data package, under
/usr/share/unicode) tells them: every default-ignorable code point and every
format character (General_Category Cf), and the object replacement character
U+FFFC, which the web view draws as nothing; but not the variation selectors,
which choose how the character before them looks, nor the prepended
concatenation marks, which draw.

Run: python3 drawsNothing.py [UNICODE_DATA_FOLDER]
"""
import os
import sys


def property_points(path, wanted):
    """The code points a property file lists under one of `wanted`, and its first line."""
    points = set()
    with open(path, encoding="utf-8") as source:
        first = source.readline().strip("# \n")
        for line in source:
            fields = [field.strip() for field in line.split("#", 1)[0].split(";")]
            if len(fields) < 2 or fields[1] not in wanted:
                continue
            low, _, high = fields[0].partition("..")
            points.update(range(int(low, 16), int(high or low, 16) + 1))
    return points, first


def format_points(path):
    """The code points of General_Category Cf in UnicodeData.txt (ranges included)."""
    points = set()
    start = None
    with open(path, encoding="utf-8") as source:
        for line in source:
            fields = line.split(";")
            point = int(fields[0], 16)
            if fields[1].endswith(", First>"):
                start = point
                continue
            if fields[2] == "Cf":
                points.update(range(start if fields[1].endswith(", Last>") else point, point + 1))
            start = None
    return points


def ranges(points):
    out = []
    for point in sorted(points):
        if out and out[-1][1] == point - 1:
            out[-1][1] = point
        else:
            out.append([point, point])
    return out


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"
    ignorable, derived_name = property_points(os.path.join(folder, "DerivedCoreProperties.txt"), {"Default_Ignorable_Code_Point"})
    kept, proplist_name = property_points(os.path.join(folder, "PropList.txt"), {"Variation_Selector", "Prepended_Concatenation_Mark"})
    points = (ignorable | format_points(os.path.join(folder, "UnicodeData.txt")) | {0xFFFC}) - kept
    rows = ",\n".join(f"  [0x{low:04x}, 0x{high:04x}]" for low, high in ranges(points))
    text = f"""// Written by drawsNothing.py from {derived_name}, {proplist_name} and
// UnicodeData.txt; do not edit.

/**
 * The characters that draw nothing, as ranges of code points: the
 * default-ignorable ones and the format characters (Cf), and U+FFFC; not the
 * variation selectors nor the prepended concatenation marks.
 */
export const drawsNothingRanges: ReadonlyArray<readonly [number, number]> = [
{rows},
];
"""
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "drawsNothing.ts"), "w", encoding="utf-8") as out:
        out.write(text)
    pairs = ",\n".join(f"    {{0x{low:04X}, 0x{high:04X}}}" for low, high in ranges(points))
    header = f"""#pragma once
// Written by ui/src/engine/drawsNothing.py from {derived_name},
// {proplist_name} and UnicodeData.txt, with the page's drawsNothing.ts; do not
// edit.
#include <utility>

namespace vexlo {{

// The characters that draw nothing, as ranges of code points: the
// default-ignorable ones and the format characters (Cf), and U+FFFC; not the
// variation selectors nor the prepended concatenation marks.
// clang-format off
inline constexpr std::pair<char32_t, char32_t> draws_nothing_ranges[] = {{
{pairs},
}};
// clang-format on

}}  // namespace vexlo
"""
    with open(os.path.join(here, "..", "..", "..", "src", "mcp", "client", "draws_nothing.h"), "w", encoding="utf-8") as out:
        out.write(header)


main()
