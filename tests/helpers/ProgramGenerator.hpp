#pragma once
// Random source programs for tests: a generator over the whole grammar that lays its tokens out with
// random white space and comments, random edits of a program (mutants), and a shrinker that cuts a
// failing text down while it still fails. Every sequence is the same on every platform, so a seed
// names a program. `randomSeedCount` lets a long run ask for more seeds than the default.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parse/Lexer.hpp"
#include "parse/ParserExpressions.hpp"
#include "support/Utf8.hpp"
#include "syntax/Keywords.hpp"
#include "syntax/Syntax.hpp"

namespace tarnex::testutil {

// The number of seeds a random test runs: `fallback`, or the value of the environment variable
// TARNEX_RANDOM_SEEDS when it holds a positive number.
inline std::size_t randomSeedCount(std::size_t fallback) {
  const char* value = std::getenv("TARNEX_RANDOM_SEEDS");
  if (value == nullptr) return fallback;
  char* end = nullptr;
  unsigned long long count = std::strtoull(value, &end, 10);
  return end != value && *end == '\0' && count > 0 ? static_cast<std::size_t>(count) : fallback;
}

// ---- Shrinking ----

// The code point boundaries of `text` (byte offsets, the end included).
inline std::vector<std::size_t> codePointStarts(const std::string& text) {
  std::vector<std::size_t> starts;
  std::size_t at = 0;
  while (at < text.size()) {
    starts.push_back(at);
    decodeUtf8(text, at);
  }
  starts.push_back(text.size());
  return starts;
}

// A source text as tokens and the gaps around them: `gaps[i]` comes before `tokens[i]`, and the
// last gap ends the text.
struct TokenText {
  std::vector<std::string> tokens;
  std::vector<std::string> gaps;

  std::string text() const {
    std::string out;
    for (std::size_t i = 0; i < tokens.size(); ++i) out += gaps[i] + tokens[i];
    return out + gaps.back();
  }

  // This text without tokens [from, to) and the gaps after the first of them.
  TokenText without(std::size_t from, std::size_t to) const {
    TokenText out = *this;
    const auto at = [](auto& items, std::size_t i) { return items.begin() + static_cast<std::ptrdiff_t>(i); };
    out.tokens.erase(at(out.tokens, from), at(out.tokens, to));
    out.gaps.erase(at(out.gaps, from + 1), at(out.gaps, to + 1));
    return out;
  }
};

// `text` cut roughly into tokens for shrinking: runs of name characters, and single other
// characters; ASCII white space forms the gaps.
inline TokenText roughTokens(const std::string& text) {
  auto isGap = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  auto isWord = [](char c) {
    return static_cast<unsigned char>(c) >= 0x80 || c == '_' || std::isalnum(static_cast<unsigned char>(c));
  };
  TokenText out;
  std::size_t at = 0;
  while (true) {
    std::size_t from = at;
    while (at < text.size() && isGap(text[at])) ++at;
    out.gaps.push_back(text.substr(from, at - from));
    if (at == text.size()) return out;
    from = at++;
    if (isWord(text[from])) {
      while (at < text.size() && isWord(text[at])) ++at;
    }
    out.tokens.push_back(text.substr(from, at - from));
  }
}

// Shrinks `text` while `fails` holds, with at most `budget` calls of it: the layout first, then
// bracketed groups and runs of tokens, then runs of characters.
class Shrinker {
 public:
  Shrinker(const std::function<bool(const std::string&)>& fails, int budget) : fails_(fails), budget_(budget) {}

  std::string run(const std::string& text) {
    TokenText current = roughTokens(text);
    bool progress = true;
    while (progress && budget_ > 0) {
      progress = simplifyGaps(current);
      progress = removeGroups(current) || progress;
      progress = removeTokenRuns(current) || progress;
    }
    return removeCharacterRuns(current.text());
  }

 private:
  bool tryText(const std::string& text) {
    if (budget_ <= 0) return false;
    --budget_;
    return fails_(text);
  }

  bool tryTokens(TokenText& current, const TokenText& candidate) {
    if (!tryText(candidate.text())) return false;
    current = candidate;
    return true;
  }

  bool simplifyGaps(TokenText& current) {
    bool progress = false;
    for (std::size_t i = 0; i < current.gaps.size(); ++i) {
      if (current.gaps[i].empty()) continue;
      for (const char* simpler : {"", " "}) {
        if (current.gaps[i] == simpler) break;
        TokenText candidate = current;
        candidate.gaps[i] = simpler;
        if (tryTokens(current, candidate)) {
          progress = true;
          break;
        }
      }
    }
    return progress;
  }

  // Drops what a bracket pair holds, or the pair with its contents.
  bool removeGroups(TokenText& current) {
    bool progress = false;
    for (std::size_t i = 0; i < current.tokens.size(); ++i) {
      const std::string& open = current.tokens[i];
      if (open != "(" && open != "[" && open != "{") continue;
      const std::string close = open == "(" ? ")" : open == "[" ? "]" : "}";
      std::size_t depth = 0;
      std::size_t j = i;
      for (; j < current.tokens.size(); ++j) {
        if (current.tokens[j] == open) ++depth;
        if (current.tokens[j] == close && --depth == 0) break;
      }
      if (j == current.tokens.size()) continue;
      if (j > i + 1 && tryTokens(current, current.without(i + 1, j))) {
        progress = true;
      } else if (tryTokens(current, current.without(i, j + 1))) {
        progress = true;
      }
    }
    return progress;
  }

  bool removeTokenRuns(TokenText& current) {
    bool progress = false;
    const std::size_t longest = std::max<std::size_t>(current.tokens.size() / 2, 1);
    for (std::size_t chunk = longest; chunk >= 1 && budget_ > 0; chunk /= 2) {
      for (std::size_t i = 0; i + chunk <= current.tokens.size() && budget_ > 0;) {
        if (tryTokens(current, current.without(i, i + chunk))) {
          progress = true;
        } else {
          ++i;
        }
      }
    }
    return progress;
  }

  std::string removeCharacterRuns(std::string text) {
    std::vector<std::size_t> starts = codePointStarts(text);
    for (std::size_t chunk = std::max<std::size_t>((starts.size() - 1) / 8, 1); chunk >= 1 && budget_ > 0; chunk /= 2) {
      for (std::size_t i = 0; i + chunk < starts.size() && budget_ > 0;) {
        std::string candidate = text.substr(0, starts[i]) + text.substr(starts[i + chunk]);
        if (tryText(candidate)) {
          text = std::move(candidate);
          starts = codePointStarts(text);
        } else {
          ++i;
        }
      }
    }
    return text;
  }

  const std::function<bool(const std::string&)>& fails_;
  int budget_;
};

// SplitMix64: a small generator whose sequence is the same on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  bool chance(unsigned percent) { return below(100) < percent; }
  template <class T>
  const T& pick(const std::vector<T>& items) {
    return items[below(items.size())];
  }

 private:
  std::uint64_t state_;
};

// The words a generated name must not be, nor begin with when "_" follows: a keyword token ends
// before "_", and "this" starts a receiver whatever follows it.
inline bool isSafeName(const std::string& name) {
  auto clashes = [&name](std::string_view word) {
    return name == word || (name.starts_with(word) && name.size() > word.size() && name[word.size()] == '_');
  };
  if (name.starts_with(wordOf(Keyword::This))) return false;
  for (std::string_view word : keywordWords) {
    if (clashes(word)) return false;
  }
  for (const TypeKeyword& entry : typeKeywords()) {
    if (clashes(entry.word)) return false;
  }
  return true;
}

// Random programs over the whole grammar, as token lists; `layOut` puts random white space and
// comments between the tokens wherever the grammar lets a skip stand.
class ProgramGenerator {
 public:
  // With `small`, programs have one contract with few members and shallow expressions.
  ProgramGenerator(Random& random, bool small) : r_(random), small_(small), depth_(small ? 2 : 3) {}

  TokenText program() {
    tokens_.clear();
    for (std::size_t i = r_.below(small_ ? 2 : 3); i > 0; --i) import();
    for (std::size_t i = small_ ? 1 : 1 + r_.below(3); i > 0; --i) contract();
    TokenText text{tokens_, {}};
    layOut(text);
    return text;
  }

 private:
  void emit(std::string token) { tokens_.push_back(std::move(token)); }

  // ---- Declarations ----

  void import() {
    emit("import");
    std::string path = "\"" + r_.pick<std::string>({"a.tarnex", "dir/b.tarnex", "", "x y", "../c"});
    if (r_.chance(4)) path += "\xc3\xa9\xe2\x98\x83";
    if (r_.chance(4)) path += r_.pick<std::string>({"\\\"", "\\n", "\\\\", "\\x41", "x\\&"});
    emit(path + "\"");
    emit(";");
  }

  void contract() {
    emit("contract");
    emit(contractName());
    emit("{");
    for (std::size_t i = r_.below(small_ ? 2 : 3); i > 0; --i) {
      declType();
      emit(name());
      emit(";");
    }
    for (std::size_t i = r_.chance(30) ? 1 + r_.below(2) : 0; i > 0; --i) {
      emit("static");
      declaration();
    }
    if (r_.chance(50)) {
      emit("constructor");
      params();
      emit("{");
      statements(r_.below(3), 2);
      emit("}");
    }
    for (std::size_t i = r_.below(small_ ? 3 : 4); i > 0; --i) function();
    emit("}");
  }

  void params() {
    emit("(");
    for (std::size_t i = 0, n = r_.below(3); i < n; ++i) {
      if (i > 0) emit(",");
      declType();
      emit(name());
    }
    emit(")");
  }

  void function() {
    const bool isPublic = r_.chance(50);
    if (isPublic) emit("public");
    if (!isPublic && r_.chance(30)) emit("static");
    emit("function");
    emit(name());
    params();
    if (!isPublic) {
      emit(":");
      emit(type());
    }
    emit("{");
    if (r_.chance(15)) {
      asmBody();
    } else if (isPublic) {
      statements(1 + r_.below(3), depth_);
      emit("}");
    } else {
      statements(r_.below(3), depth_);
      emit("return");
      expr(0, depth_);
      emit(";");
      emit("}");
    }
  }

  void asmBody() {
    emit("asm");
    emit("{");
    for (std::size_t i = r_.below(6); i > 0; --i) {
      switch (r_.below(3)) {
        case 0: emit("$" + name()); break;
        case 1: emit(r_.pick<std::string>({"00", "0a", "ff", "00ff", "DEADbeef", "0123456789abcdef"})); break;
        default:
          emit(r_.pick<std::string>({"OP_", "op_", "Op_"}) +
               r_.pick<std::string>({"1", "ADD", "1ADD", "CHECKSIG", "dup", "\xc3\xa9", "16"}));
      }
    }
    emit("}");
    emit("}");
  }

  // ---- Statements ----

  void statements(std::size_t count, int depth) {
    for (; count > 0; --count) statement(depth);
  }

  void declaration() {
    if (r_.chance(20)) {
      emit("auto");
    } else {
      declType();
    }
    emit(name());
    emit("=");
    expr(0, depth_);
    emit(";");
  }

  void statement(int depth) {
    switch (r_.below(depth > 0 ? 10 : 6)) {
      case 0: declaration(); break;
      case 1:
        emit(contractName());
        emit(name());
        emit("=");
        emit("new");
        emit(contractName());
        arguments(2);
        emit(";");
        break;
      case 2: assignment(); break;
      case 3:
      case 4:
        emit(r_.chance(70) ? "require" : "exit");
        emit("(");
        expr(0, depth_);
        emit(")");
        emit(";");
        break;
      case 5: emit(r_.pick<std::string>({"***", "****", "*****"})); break;
      case 6:
        emit("if");
        emit("(");
        expr(0, 2);
        emit(")");
        statement(depth - 1);
        if (r_.chance(50)) {
          emit("else");
          statement(depth - 1);
        }
        break;
      case 7:
      case 8:
        emit("{");
        statements(r_.below(3), depth - 1);
        emit("}");
        break;
      default:
        emit("loop");
        emit("(");
        emit(r_.pick<std::string>({"0", "3", "-1", "+2", "0x10", "007"}));
        emit(")");
        statement(depth - 1);
    }
  }

  void assignment() {
    switch (r_.below(3)) {
      case 0: emit(name()); break;
      case 1: emit(name()), emit("."), emit(name()); break;
      default: emit("this"), emit("."), emit(name());
    }
    if (r_.chance(25)) {
      emit("[");
      emit(r_.pick<std::string>({"0", "1", "0x2", "10"}));
      emit("]");
    }
    emit("=");
    expr(0, depth_);
    emit(";");
  }

  // ---- Expressions ----

  // Levels from the loosest: 0 the conditional, 1-10 the binary rows from "||" to "*", 11 prefix,
  // 12 postfix, 13 terms.
  void expr(int level, int depth) {
    static const std::vector<std::vector<std::string>> rows = [] {
      // Level 1 is the loosest binary row.
      std::vector<std::vector<std::string>> out(loosestBinaryRow);
      for (const BinaryOperator& entry : binaryOperators) {
        out[loosestBinaryRow + 1 - entry.row].emplace_back(entry.text);
      }
      return out;
    }();
    if (depth <= 0) level = std::max(level, 12);
    if (level == 0) {
      expr(1, depth);
      if (r_.chance(15)) {
        emit("?");
        expr(0, depth - 1);
        emit(":");
        expr(0, depth - 1);
      }
    } else if (level <= 10) {
      const bool chain = r_.chance(20);
      expr(level + 1, chain ? depth - 1 : depth);
      for (std::size_t i = chain ? 1 + r_.below(2) : 0; i > 0; --i) {
        emit(r_.pick(rows[static_cast<std::size_t>(level)]));
        expr(level + 1, depth - 1);
      }
    } else if (level == 11) {
      const std::size_t at = tokens_.size();
      if (r_.chance(12)) emit(r_.pick<std::string>({"-", "!", "~"}));
      expr(12, depth);
      // "-" before a number is its sign, and a sign takes only decimal digits.
      if (tokens_[at] == "-" && tokens_[at + 1].starts_with("0x")) tokens_[at] = "~";
    } else if (level == 12) {
      term(depth);
      if (r_.chance(10)) postfix(depth - 1);
    } else {
      term(depth);
    }
  }

  void postfix(int depth) {
    emit("[");
    if (r_.chance(60)) {
      expr(0, depth);
    } else {
      if (r_.chance(70)) expr(0, depth);
      emit(":");
      if (r_.chance(70)) expr(0, depth);
    }
    emit("]");
  }

  void arguments(int depth) {
    emit("(");
    for (std::size_t i = 0, n = r_.below(3); i < n; ++i) {
      if (i > 0) emit(",");
      expr(0, depth);
    }
    emit(")");
  }

  void term(int depth) {
    switch (r_.below(depth > 0 ? 12 : 9)) {
      case 0: emit(r_.chance(50) ? "true" : "false"); break;
      case 1: emit(r_.pick<std::string>({"b''", "b'00'", "b'00ff'", "b'DEADbeef'"})); break;
      case 2:
        emit(r_.pick<std::string>({"0", "1", "42", "-5", "+3", "0x1F", "0xabc", "007", "-0",
                                   "123456789012345678901234567890"}));
        break;
      case 3:
      case 4: emit(name()); break;
      case 5: emit(name()), emit("."), emit(name()); break;
      case 6: emit("this"), emit("."), emit(name()); break;
      case 7:
        emit(r_.chance(80) ? name() : r_.pick<std::string>({"PubKey", "Sig", "Sha256", "bool", "SigHashType"}));
        arguments(depth - 1);
        break;
      case 8:
        emit(r_.chance(50) ? "this" : name());
        emit(".");
        emit(name());
        arguments(depth - 1);
        break;
      case 9:
      case 10:
        emit("(");
        expr(0, depth - 1);
        emit(")");
        break;
      default: {
        emit("[");
        for (std::size_t i = 0, n = r_.below(3); i < n; ++i) {
          if (i > 0) emit(",");
          expr(0, depth - 1);
        }
        emit("]");
      }
    }
  }

  // ---- Names, types and layout ----

  std::string name() {
    static const std::vector<std::string> pool = {
        "a", "b", "x", "y", "n", "sig", "pubKey", "_t", "x1", "value_2", "\xc3\xa9", "\xce\xb4" "elta",
        "\xe5\x90\x8d\xe5\x89\x8d", "\xc7\x85x", "a\xca\xb0", "cafe\xcc\x81", "x\xd9\xa3", "y\xe2\x85\xab",
        "z\xc2\xb2", "\xf0\x9d\x92\x9c", "integer", "ifx", "loopy", "exits", "requirement", "autox", "newt",
        "trueish", "falsey", "contractor", "returned", "bytesize", "imports", "int\xce\xb4", "if\xc3\xa9",
        "asmx", "op_x", "OP_1", "_", "__", "Sigma", "PubKeys", "boolean"};
    if (r_.chance(70)) return r_.pick(pool);
    static const std::string first = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
    static const std::string rest = first + "0123456789";
    std::string word;
    do {
      word = std::string(1, first[r_.below(first.size())]);
      for (std::size_t i = r_.below(8); i > 0; --i) word += rest[r_.below(rest.size())];
    } while (!isSafeName(word));
    return word;
  }

  std::string contractName() {
    return r_.pick<std::string>({"C", "Foo", "Bar", "Token", "\xc3\x9cnic\xc3\xb6" "de", "\xce\x94", "X_1"});
  }

  std::string type() { return std::string(typeKeywords()[r_.below(typeKeywords().size())].word); }

  void declType() {
    emit(type());
    if (r_.chance(20)) {
      emit("[");
      emit(r_.pick<std::string>({"0", "3", "0x2", "10"}));
      emit("]");
    }
  }

  static bool isWordByte(char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || byte == '_' || std::isalnum(byte);
  }

  static bool isStrictOperator(const std::string& token) {
    return std::any_of(binaryOperators.begin(), binaryOperators.end(),
                       [&token](const BinaryOperator& entry) { return entry.strict && entry.text == token; });
  }

  // One random skip in the program's style: 0 dense, 1 plain, 2 noisy.
  std::string randomGap(int style) {
    static const std::vector<std::string> pieces = {
        " ", "  ", "\t", "\n", "\r\n", "\n    ", "// note\n", "// \xc3\xa9\xe2\x98\x83 */ \r\n", "/* c */", "/**/",
        "/***/", "/* multi\n line */", "/* \xe5\x90\x8d // */", "\xc2\xa0", "\xe3\x80\x80", "\xe2\x80\x83", "\f", "\v",
        "\r"};
    switch (style) {
      case 0: return r_.chance(75) ? "" : r_.pick(pieces);
      case 1: return r_.chance(85) ? " " : "\n  ";
      default: {
        std::string gap;
        for (std::size_t i = r_.below(4); i > 0; --i) gap += r_.pick(pieces);
        return gap;
      }
    }
  }

  // Fills `text.gaps`, keeping tokens apart wherever they would run together.
  void layOut(TokenText& text) {
    const int style = static_cast<int>(r_.below(3));
    text.gaps.clear();
    for (std::size_t i = 0; i <= text.tokens.size(); ++i) {
      std::string gap = randomGap(style);
      if (i > 0 && i < text.tokens.size()) {
        const std::string& before = text.tokens[i - 1];
        const std::string& after = text.tokens[i];
        const char next = gap.empty() ? after.front() : gap.front();
        const bool isSpace = next == ' ' || (next >= '\t' && next <= '\r') || static_cast<unsigned char>(next) >= 0x80;
        // Names, numbers and keywords would merge, and so would "***" and a following "*".
        if (gap.empty() && isWordByte(before.back()) && isWordByte(after.front())) gap = " ";
        if (gap.empty() && before.back() == '*' && after.front() == '*') gap = " ";
        // A strict operator refuses an operator character right after it, the "/" of a comment too.
        if (isStrictOperator(before) && !(isSpace && !gap.empty())) gap = " " + gap;
        // "/" and a comment would make a different comment.
        if (before.back() == '/' && (next == '/' || next == '*')) gap = " " + gap;
      } else if (i > 0 && text.tokens[i - 1].back() == '/' && gap.starts_with("/")) {
        gap = " " + gap;
      }
      text.gaps.push_back(std::move(gap));
    }
  }

  Random& r_;
  const bool small_;
  const int depth_;
  std::vector<std::string> tokens_;
};

// Pieces that mutations put into texts: punctuation, operators, keywords, the starts of comments,
// literals and script items, and characters that classify differently.
inline const std::vector<std::string>& mutationPieces() {
  static const std::vector<std::string> pieces = {
      "(", ")", "[", "]", "{", "}", ";", ",", ":", ".", "=", "==", "!=", "+", "-", "*", "/", "%", "<", ">",
      "<=", "<<", "&", "&&", "|", "||", "^", "!", "~", "?", "$", "'", "\"", "\\", "_", "0", "9", "a", "f",
      "x", "0x", "b'", "***", "//", "/*", "*/", "this", "this.", "int", "int[2]", "auto", "asm", "if", "else",
      "return", "public", "static", "function", "contract", "constructor", "new", "true", "loop", "require",
      "import", "OP_1", "op_", "$x", "00ff", "int_", "this_", "true_", "PubKey", "Sig", "bool", "b'00'",
      "\xc3\xa9", "\xcc\x81", "\xd9\xa3", "\xc2\xa0", "\xe1\xa0\x8e",
      "\xe2\x80\x8b", "\xc2\xa7", "\xff", "\t", "\n", "\r", "\r\n", " ", "\f"};
  return pieces;
}

// `program` after one random edit of its characters or of its tokens.
inline std::string mutate(const TokenText& program, Random& r) {
  const std::vector<std::string>& pieces = mutationPieces();
  const std::string text = program.text();
  const std::vector<std::size_t> starts = codePointStarts(text);
  const std::size_t count = starts.size() - 1;
  if (count == 0) return r.pick(pieces);
  const std::size_t i = r.below(count);
  TokenText changed = program;
  std::vector<std::string>& tokens = changed.tokens;
  const std::size_t t = r.below(tokens.size());
  const std::size_t u = r.below(tokens.size());
  switch (r.below(10)) {
    case 0: return text.substr(0, starts[i]) + text.substr(starts[i + 1]);
    case 1: return text.substr(0, starts[i]) + r.pick(pieces) + text.substr(starts[i]);
    case 2: return text.substr(0, starts[i]) + r.pick(pieces) + text.substr(starts[i + 1]);
    case 3: return text.substr(0, starts[i]);
    case 4: tokens[t].clear(); break;
    case 5: tokens[t] += tokens[t]; break;
    case 6: std::swap(tokens[t], tokens[t + 1 < tokens.size() ? t + 1 : t]); break;
    case 7: std::swap(tokens[t], tokens[u]); break;
    case 8: tokens[t] = r.pick(pieces); break;
    default: changed.gaps[t].clear();
  }
  return changed.text();
}

}  // namespace tarnex::testutil
