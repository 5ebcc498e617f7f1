#pragma once

#include <cstdint>

// Finds the structural bytes of CSV text 64 bytes at a time.
//
// Every '"' is taken to toggle between outside and inside a quoted field;
// separators, CR and LF outside are structural. That view agrees with the
// reader as long as every quote sits where the reader expects one: an opening
// quote right after a structural byte (or at the start), a closing quote right
// before one (or before a doubled quote). Bytes where that fails are marked
// irregular; from the first of them on, the reader must decide byte by byte.
namespace structuralscan {

// The state one block hands to the next. A fresh state means "at the start of
// a record, outside quotes".
struct Carry {
    bool inside = false;        // the last byte was inside quotes
    bool afterStructural = true; // the last byte was structural (or none yet)
    bool afterClose = false;    // the last byte was a closing quote
};

struct BlockMasks {
    std::uint64_t structural = 0; // bit i: byte i is a separator, CR or LF outside quotes
    std::uint64_t irregular = 0;  // bit i: the toggling view may be wrong from byte i on
};

// Scans the 64 bytes at p (all must be readable) and advances carry.
using BlockScanner = BlockMasks (*)(const char *p, char separator, Carry &carry);

enum class Kind { Portable, Avx2 };

// The fastest scanner this CPU runs (chosen once, at run time).
BlockScanner bestScanner();
Kind bestKind();
// A particular scanner, for comparing them; null when the CPU lacks it.
BlockScanner scanner(Kind kind);

} // namespace structuralscan
