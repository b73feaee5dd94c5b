#pragma once
// The keywords of the language in one table, and the lists and look-ups made from it: the words that the
// keyword parsers and the fast reader read, the reserved-word test of names and its message's words, the type
// names with their types, and the fuzzer's dictionary all come from `keywordTable`.
//
// Every keyword is read as a token where the grammar expects it (`reserved`, Lexer.hpp). Besides, a row says
//   - whether the word is a `Keyword`, one of the 18 that the declaration, statement and expression parsers name,
//     or a type word, one of the 12 that name a type (`typeKeywords`);
//   - whether `identifier` refuses it as a name: 19 do (`reservedWords`).
// The sets differ on purpose: "asm", "bool" and the nine capitalised type names are names wherever a name is read,
// while the type words "int" and "bytes" are refused. Everything but the types of the type words is built at
// compile time, so the fast reader's tables cost nothing at run time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "syntax/Syntax.hpp"

namespace tarnex {

// The keywords that are no type words, in the order of their rows in `keywordTable`.
enum class Keyword : std::uint8_t {
  Contract, Constructor, Public, Static, If, Else, Require, Exit, True, False, Loop, Function, Return, New, Import,
  This, Auto, Asm,
};

inline constexpr std::size_t keywordCount = static_cast<std::size_t>(Keyword::Asm) + 1;

// The type that a type word names: a type without parts.
using NamedType =
    std::variant<TypeCases::Bool, TypeCases::Int, TypeCases::Bytes, TypeCases::PrivKey, TypeCases::SubBytes>;

// Whether `identifier` takes a keyword as a name or refuses it.
enum class AsName : bool { Allowed, Refused };

// One keyword: its word; the `Keyword` it is, or the type it names; and whether it is refused as a name.
struct KeywordRow {
  constexpr KeywordRow(std::string_view text, Keyword token, AsName asName)
      : word(text), keyword(token), refused(asName == AsName::Refused) {}
  constexpr KeywordRow(std::string_view text, NamedType named, AsName asName)
      : word(text), type(named), refused(asName == AsName::Refused) {}

  std::string_view word;
  std::optional<Keyword> keyword;  // for the keywords that are no type words
  std::optional<NamedType> type;   // for the type words
  bool refused;
};

// The keywords of the language. The rows stand in the order of each list taken from them: the refused words as
// `reservedWords` lists them, the `Keyword` rows in the order of the enumeration, and the type words in the order
// in which the type parser tries them.
inline constexpr std::array<KeywordRow, 30> keywordTable = {{
    {"contract", Keyword::Contract, AsName::Refused},
    {"constructor", Keyword::Constructor, AsName::Refused},
    {"public", Keyword::Public, AsName::Refused},
    {"static", Keyword::Static, AsName::Refused},
    {"if", Keyword::If, AsName::Refused},
    {"else", Keyword::Else, AsName::Refused},
    {"require", Keyword::Require, AsName::Refused},
    {"exit", Keyword::Exit, AsName::Refused},
    {"true", Keyword::True, AsName::Refused},
    {"false", Keyword::False, AsName::Refused},
    {"bool", TypeCases::Bool{}, AsName::Allowed},
    {"int", TypeCases::Int{}, AsName::Refused},
    {"bytes", TypeCases::Bytes{}, AsName::Refused},
    {"PrivKey", TypeCases::PrivKey{}, AsName::Allowed},
    {"PubKey", TypeCases::SubBytes{BytesType::PubKey}, AsName::Allowed},
    {"Ripemd160", TypeCases::SubBytes{BytesType::Ripemd160}, AsName::Allowed},
    {"Sha1", TypeCases::SubBytes{BytesType::Sha1}, AsName::Allowed},
    {"Sha256", TypeCases::SubBytes{BytesType::Sha256}, AsName::Allowed},
    {"Sig", TypeCases::SubBytes{BytesType::Sig}, AsName::Allowed},
    {"SigHashType", TypeCases::SubBytes{BytesType::SigHashType}, AsName::Allowed},
    {"OpCodeType", TypeCases::SubBytes{BytesType::OpCodeType}, AsName::Allowed},
    {"SigHashPreimage", TypeCases::SubBytes{BytesType::SigHashPreimage}, AsName::Allowed},
    {"loop", Keyword::Loop, AsName::Refused},
    {"function", Keyword::Function, AsName::Refused},
    {"return", Keyword::Return, AsName::Refused},
    {"new", Keyword::New, AsName::Refused},
    {"import", Keyword::Import, AsName::Refused},
    {"this", Keyword::This, AsName::Refused},
    {"auto", Keyword::Auto, AsName::Refused},
    {"asm", Keyword::Asm, AsName::Allowed},
}};

// ---- Lists ----

constexpr bool isRefusedRow(const KeywordRow& row) { return row.refused; }
constexpr bool isKeywordRow(const KeywordRow& row) { return row.keyword.has_value(); }
constexpr bool isTypeWordRow(const KeywordRow& row) { return row.type.has_value(); }

// The number of rows that `pick` takes.
constexpr std::size_t countRows(bool (*pick)(const KeywordRow&)) {
  std::size_t count = 0;
  for (const KeywordRow& row : keywordTable) count += pick(row) ? 1 : 0;
  return count;
}

// The rows that `pick` takes, in table order.
template <std::size_t Count>
constexpr std::array<std::size_t, Count> rowsWhere(bool (*pick)(const KeywordRow&)) {
  std::array<std::size_t, Count> rows{};
  std::size_t next = 0;
  for (std::size_t row = 0; row < keywordTable.size(); ++row) {
    if (pick(keywordTable[row])) rows.at(next++) = row;
  }
  return rows;
}

// The words of the rows that `pick` takes, in table order.
template <std::size_t Count>
constexpr std::array<std::string_view, Count> wordsWhere(bool (*pick)(const KeywordRow&)) {
  std::array<std::string_view, Count> words{};
  for (std::size_t i = 0; std::size_t row : rowsWhere<Count>(pick)) words[i++] = keywordTable[row].word;
  return words;
}

// The words that `identifier` refuses.
inline constexpr auto reservedWords = wordsWhere<countRows(isRefusedRow)>(isRefusedRow);

// The words of the keywords that are no type words, in the order of `Keyword`.
inline constexpr auto keywordWords = wordsWhere<countRows(isKeywordRow)>(isKeywordRow);

// Whether the `Keyword` rows stand in the order of the enumeration, one row each.
constexpr bool keywordRowsInOrder() {
  std::size_t next = 0;
  for (const KeywordRow& row : keywordTable) {
    if (!row.keyword) continue;
    if (static_cast<std::size_t>(*row.keyword) != next) return false;
    ++next;
  }
  return next == keywordCount;
}
static_assert(keywordRowsInOrder(), "each Keyword has one row, in the order of the enumeration");

constexpr std::string_view wordOf(Keyword word) { return keywordWords[static_cast<std::size_t>(word)]; }

// The row of each keyword in `keywordTable`, by `Keyword`.
inline constexpr auto keywordRows = [] {
  std::array<std::size_t, keywordCount> rows{};
  for (std::size_t row = 0; row < keywordTable.size(); ++row) {
    if (keywordTable[row].keyword) rows[static_cast<std::size_t>(*keywordTable[row].keyword)] = row;
  }
  return rows;
}();

// The row of `word` in `keywordTable`.
constexpr std::size_t rowOf(Keyword word) { return keywordRows[static_cast<std::size_t>(word)]; }

// The number of type words.
inline constexpr std::size_t typeWordCount = countRows(isTypeWordRow);

// A type word and the type it names.
struct TypeKeyword {
  std::string_view word;
  Type type;
};

// The rows of the type words.
inline constexpr auto typeWordRows = rowsWhere<typeWordCount>(isTypeWordRow);

// The type words in table order, which is the order in which the parsers try them; built once.
inline const std::array<TypeKeyword, typeWordCount>& typeKeywords() {
  static const std::array<TypeKeyword, typeWordCount> words = []<std::size_t... I>(std::index_sequence<I...>) {
    auto entry = [](const KeywordRow& row) {
      return TypeKeyword{row.word, std::visit([](auto named) { return Type(named); }, *row.type)};
    };
    return std::array<TypeKeyword, typeWordCount>{entry(keywordTable[typeWordRows[I]])...};
  }(std::make_index_sequence<typeWordCount>{});
  return words;
}

// ---- The reserved-word test ----

// The row that a name which is no reserved word has.
inline constexpr std::size_t notReserved = SIZE_MAX;

// The rows of the refused words by length and first letter ("a" to "z"): at most two share both. Building the
// table fails to compile should a refused word be longer, begin otherwise, or share its shape with two others.
struct ReservedCandidates {
  std::array<std::uint8_t, 2> rows{};
  std::uint8_t count = 0;
};
inline constexpr std::size_t reservedLengthLimit = 16;
inline constexpr auto reservedByShape = [] {
  std::array<std::array<ReservedCandidates, 26>, reservedLengthLimit> table{};
  for (std::size_t i = 0; i < keywordTable.size(); ++i) {
    if (!keywordTable[i].refused) continue;
    std::string_view word = keywordTable[i].word;
    ReservedCandidates& entry = table.at(word.size()).at(static_cast<std::size_t>(word.front() - 'a'));
    entry.rows.at(entry.count++) = static_cast<std::uint8_t>(i);
  }
  return table;
}();

// The row in `keywordTable` of the non-empty name `word` when `identifier` refuses it, else `notReserved`.
constexpr std::size_t reservedRow(std::string_view word) {
  std::size_t letter = static_cast<unsigned char>(word.front()) - static_cast<std::size_t>('a');
  if (word.size() >= reservedLengthLimit || letter >= 26) return notReserved;
  const ReservedCandidates& candidates = reservedByShape[word.size()][letter];
  for (std::uint8_t i = 0; i < candidates.count; ++i) {
    // The candidates have the length of `word`: only their characters remain to compare.
    std::string_view reserved = keywordTable[candidates.rows[i]].word;
    std::size_t at = 0;
    while (at < word.size() && word[at] == reserved[at]) ++at;
    if (at == word.size()) return candidates.rows[i];
  }
  return notReserved;
}

// Whether `identifier` refuses the name `word`.
constexpr bool isReservedWord(std::string_view word) { return !word.empty() && reservedRow(word) != notReserved; }

// The rows of the keywords that are refused as names, by `Keyword`; `notReserved` for the others. Looked up at
// run time by the fast reader's statement, which compares the row of the word it read against them.
inline constexpr auto reservedKeywordRows = [] {
  std::array<std::size_t, keywordCount> rows{};
  for (std::size_t i = 0; i < keywordCount; ++i) {
    rows[i] = keywordTable[keywordRows[i]].refused ? keywordRows[i] : notReserved;
  }
  return rows;
}();

// The row of the keyword `word` when it is refused as a name, else `notReserved`: what `reservedRow` gives for it.
constexpr std::size_t reservedRowOf(Keyword word) { return reservedKeywordRows[static_cast<std::size_t>(word)]; }

}  // namespace tarnex
