#pragma once
// Written by ui/src/engine/drawsNothing.py from DerivedCoreProperties-15.0.0.txt,
// PropList-15.0.0.txt and UnicodeData.txt, with the page's drawsNothing.ts; do not
// edit.
#include <utility>

namespace vexlo {

// The characters that draw nothing, as ranges of code points: the
// default-ignorable ones and the format characters (Cf), and U+FFFC; not the
// variation selectors nor the prepended concatenation marks.
// clang-format off
inline constexpr std::pair<char32_t, char32_t> draws_nothing_ranges[] = {
    {0x00AD, 0x00AD},
    {0x034F, 0x034F},
    {0x061C, 0x061C},
    {0x115F, 0x1160},
    {0x17B4, 0x17B5},
    {0x180E, 0x180E},
    {0x200B, 0x200F},
    {0x202A, 0x202E},
    {0x2060, 0x206F},
    {0x3164, 0x3164},
    {0xFEFF, 0xFEFF},
    {0xFFA0, 0xFFA0},
    {0xFFF0, 0xFFFC},
    {0x13430, 0x1343F},
    {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A},
    {0xE0000, 0xE00FF},
    {0xE01F0, 0xE0FFF},
};
// clang-format on

}  // namespace vexlo
