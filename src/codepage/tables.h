// The generated tables (tables.cpp, made by make_tables.py; never edited by
// hand): the character of every byte of each code page, the byte each byte
// compares equal to without case, and Unicode's simple case folds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vf::codepage {

constexpr size_t kCodePages = 7;  // Charset's code pages, in its order
constexpr char32_t kNoCharacter = 0xFFFFFFFF;  // a byte the page leaves undefined

struct PageTables {
  char32_t characters[256];  // kNoCharacter where undefined
  uint8_t fold[256];         // the lowest byte whose character folds alike; undefined: itself
};
extern const PageTables kPageTables[kCodePages];

// CaseFolding.txt's entries of status C and S, ordered by `from`.
struct SimpleFold {
  char32_t from;
  char32_t to;
};
extern const SimpleFold kSimpleFolds[];
extern const size_t kSimpleFoldCount;

}  // namespace vf::codepage
