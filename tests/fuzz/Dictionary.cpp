// Prints the fuzzer's dictionary of the language, taken from the tables the compiler reads: the
// reserved and keyword words, the type names, the punctuation, the binary operators, the names of
// the built-in functions and conversions, and the opcode names of inline scripts; then the few
// fixed texts that no table lists. With `--check FILE`, compares FILE with it instead and fails on
// any difference, so the committed dictionary cannot drift from the tables.

#include <cstddef>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "check/Env.hpp"
#include "common/OpCode.hpp"
#include "parse/Lexer.hpp"
#include "parse/ParserExpressions.hpp"
#include "parse/ParserItems.hpp"
#include "syntax/Keywords.hpp"
#include "syntax/Syntax.hpp"

namespace tarnex {
namespace {

// The texts that the tables above do not hold: the prefix and conditional operators, the code
// separator, comments, the constructor-variable mark of inline scripts, the escapes of strings.
constexpr std::string_view otherTexts[] = {"!", "~", "-", "?", "\"", "***", "//", "/*", "*/", "$", "\\n", "\\\""};

// `text` as a quoted dictionary entry: printable ASCII kept, '"' and '\' escaped, the rest as \xNN.
std::string entry(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      out += "\\x";
      out += digits[byte >> 4];
      out += digits[byte & 0xF];
    }
  }
  return out + "\"";
}

// One section: a comment line, then each text not printed before, in the table's order.
void section(std::ostream& out, std::set<std::string>& printed, std::string_view title,
             const std::vector<std::string>& texts) {
  out << "# " << title << '\n';
  for (const std::string& text : texts) {
    if (printed.insert(text).second) out << entry(text) << '\n';
  }
}

std::string dictionaryText() {
  std::ostringstream out;
  std::set<std::string> printed;
  out << "# The words and operators of the language, for the compile fuzz target (made by FuzzDictionary).\n";
  section(out, printed, "reserved words", {reservedWords.begin(), reservedWords.end()});
  section(out, printed, "keywords", {keywordWords.begin(), keywordWords.end()});
  std::vector<std::string> types;
  for (const TypeKeyword& keyword : typeKeywords()) types.emplace_back(keyword.word);
  section(out, printed, "type names", types);
  section(out, printed, "punctuation", {punctTexts.begin(), punctTexts.end()});
  std::vector<std::string> operators;
  for (const BinaryOperator& op : binaryOperators) operators.emplace_back(op.text);
  section(out, printed, "binary operators", operators);
  std::vector<std::string> builtins;
  for (const Builtin& builtin : builtinFunctions()) builtins.push_back(builtin.name);
  for (const std::string& name : conversionNames()) builtins.push_back(name);
  section(out, printed, "built-in functions and conversions", builtins);
  std::vector<std::string> opcodes;
  for (std::size_t tag = 0; tag < opCodeVariantCount; ++tag) {
    opcodes.emplace_back(opCodeInfo(static_cast<OpCodeTag>(tag)).name);
  }
  section(out, printed, "opcode names", opcodes);
  section(out, printed, "other fixed texts", {std::begin(otherTexts), std::end(otherTexts)});
  return out.str();
}

}  // namespace
}  // namespace tarnex

int main(int argc, char** argv) {
  const std::string text = tarnex::dictionaryText();
  if (argc == 1) {
    std::cout << text;
    return 0;
  }
  if (argc != 3 || std::string_view(argv[1]) != "--check") {
    std::cerr << "usage: " << argv[0] << " [--check FILE]\n";
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  std::string committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (committed != text) {
    std::cerr << argv[2] << " differs from the language's tables; rewrite it with: " << argv[0] << " > " << argv[2]
              << '\n';
    return 1;
  }
  return 0;
}
