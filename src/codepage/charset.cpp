/*
 * Maps charset names and CHRS kludges to Charset values through one name table, and answers
 * questions about a code page from the generated tables, indexed by the Charset value itself. To
 * match UTF-8 text against a page, held_in_page folds each character and looks the fold up in a
 * map that folded_bytes builds from the same tables. Its result is therefore comparable with page
 * bytes passed through fold_table. Functions that take a page have no entry for Utf8, so callers
 * must sort that case out first.
 */
#include "codepage/charset.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "codepage/fold.h"
#include "codepage/tables.h"
#include "codepage/utf8.h"

namespace vf {
namespace {

struct Named {
  std::string_view name;
  Charset charset;
};
// The first name of each charset is the one it is written with.
constexpr Named kNames[] = {
    {"CP437", Charset::Cp437},   {"CP850", Charset::Cp850},     {"CP852", Charset::Cp852},
    {"CP866", Charset::Cp866},   {"+7_FIDO", Charset::Cp866},   {"CP1251", Charset::Cp1251},
    {"KOI8-R", Charset::Koi8R},  {"LATIN-1", Charset::Latin1},  {"ISO-8859-1", Charset::Latin1},
    {"UTF-8", Charset::Utf8},
};

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_without_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return upper(x) == upper(y); });
}

// The enum value is the array index, so the order of the code pages in Charset must match
// kPageTables. Utf8 is 7, one past the last of the 7 entries.
const codepage::PageTables& tables(Charset page) {
  return codepage::kPageTables[static_cast<size_t>(page)];
}

// For each code page: the fold of each of its characters, to its class's byte.
using FoldedBytes = std::unordered_map<char32_t, uint8_t>;

FoldedBytes folded_bytes(Charset page) {
  FoldedBytes bytes;
  const codepage::PageTables& t = tables(page);
  // Bytes whose characters fold alike share one key and emplace keeps the first, which loses
  // nothing because they share the fold byte too: in CP866, A (0x41) and a (0x61) both give the
  // entry a to 0x41.
  for (size_t b = 0; b < 256; ++b)
    if (t.characters[b] != codepage::kNoCharacter)
      bytes.emplace(simple_fold(t.characters[b]), t.fold[b]);
  return bytes;
}

const FoldedBytes& folded_bytes_of(Charset page) {
  // The maps of all pages are built together on the first call; initialisation of a local static
  // runs once even when threads race to it.
  static const std::array<FoldedBytes, codepage::kCodePages> all = [] {
    std::array<FoldedBytes, codepage::kCodePages> made;
    for (size_t p = 0; p < made.size(); ++p) made[p] = folded_bytes(static_cast<Charset>(p));
    return made;
  }();
  return all[static_cast<size_t>(page)];
}

std::string_view trimmed(std::string_view text) {
  const size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(' ') - start + 1);
}

}  // namespace

std::optional<Charset> charset_named(std::string_view name) {
  for (const Named& n : kNames)
    if (equal_without_case(name, n.name)) return n.charset;
  return std::nullopt;
}

std::string_view charset_name(Charset charset) {
  for (const Named& n : kNames)
    if (n.charset == charset) return n.name;
  return {};
}

std::vector<std::string_view> charset_aliases(Charset charset) {
  std::vector<std::string_view> aliases;
  for (const Named& n : kNames)
    if (n.charset == charset && n.name != charset_name(charset)) aliases.push_back(n.name);
  return aliases;
}

constexpr std::string_view kChrsKeyword = "CHRS:";

bool is_charset_kludge(std::string_view kludge) {
  return kludge.size() >= kChrsKeyword.size() &&
         equal_without_case(kludge.substr(0, kChrsKeyword.size()), kChrsKeyword);
}

std::optional<Charset> charset_of_kludge(std::string_view kludge) {
  if (!is_charset_kludge(kludge)) return std::nullopt;
  const std::string_view rest = trimmed(kludge.substr(kChrsKeyword.size()));
  // With no level after the name, find gives npos and substr takes the whole rest. An empty rest
  // names no charset, as no entry of the table is empty.
  return charset_named(rest.substr(0, rest.find(' ')));
}

const uint8_t* fold_table(Charset page) { return tables(page).fold; }

std::optional<char32_t> character_of(Charset page, uint8_t byte) {
  const char32_t c = tables(page).characters[byte];
  if (c == codepage::kNoCharacter) return std::nullopt;
  return c;
}

Utf8Lengths utf8_lengths_folding_to(char32_t folded) {
  static const std::unordered_map<char32_t, Utf8Lengths> kOthers = [] {
    std::unordered_map<char32_t, Utf8Lengths> others;
    char utf8[4];
    for (size_t i = 0; i < codepage::kSimpleFoldCount; ++i) {
      const codepage::SimpleFold& f = codepage::kSimpleFolds[i];
      const auto to = static_cast<uint8_t>(put_utf8(f.to, utf8));
      const auto from = static_cast<uint8_t>(put_utf8(f.from, utf8));
      // An entry starts with the length of the fold target itself, which is not listed as folding
      // to itself, and each source then widens it: ß takes 2 bytes and its capital U+1E9E takes 3,
      // giving {2, 3}.
      Utf8Lengths& lengths = others.try_emplace(f.to, Utf8Lengths{to, to}).first->second;
      lengths.least = std::min(lengths.least, from);
      lengths.most = std::max(lengths.most, from);
    }
    return others;
  }();
  const auto found = kOthers.find(folded);
  if (found != kOthers.end()) return found->second;
  char utf8[4];
  const auto own = static_cast<uint8_t>(put_utf8(folded, utf8));
  return {own, own};
}

// On false, `held` keeps the bytes gathered before the failing character, so it is usable only on
// true. "spam" for CP866 gives "SPAM", the capitals being the lowest bytes of their classes.
bool held_in_page(std::string_view utf8, Charset page, std::string& held) {
  const FoldedBytes& bytes = folded_bytes_of(page);
  held.clear();
  char32_t c;
  for (size_t at = 0; at < utf8.size();) {
    if (!next_utf8(utf8, at, c)) return false;
    const auto found = bytes.find(simple_fold(c));
    if (found == bytes.end()) return false;
    held += static_cast<char>(found->second);
  }
  return true;
}

}  // namespace vf
