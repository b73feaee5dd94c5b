/*
 * Pins the embedded standard library text, line by line, to the layout and content expected of it.
 * The text is split once into a shared table, and the tests read it by line numbers that start at
 * 1, either one line at a time or as the body below a member's header. One test compares the
 * embedded text with the source file; the others hold literal line numbers, so a line added to or
 * removed from the library shifts the expectations for what follows it. Blanks are normalised
 * before most comparisons of statements and members, while indentation is checked on its own or
 * kept.
 */
#include "driver/Stdlib.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tarnex {
namespace {

// The library's lines without their line feeds; line n is lines()[n - 1].
const std::vector<std::string>& lines() {
  // Built on the first call and kept until the program ends, so references into it, and regex
  // matches that point into its strings, stay valid in the tests.
  static const std::vector<std::string> result = [] {
    std::vector<std::string> out;
    std::string_view text = stdlibSource;
    while (!text.empty()) {
      auto end = text.find('\n');
      // A last line without a line feed is still taken whole. There `end + 1` would pass the end
      // of the view, hence the `std::min` below. A text that ends in a line feed gives no extra
      // empty line: "a\nb\n" becomes "a" and "b".
      if (end == std::string_view::npos) end = text.size();
      out.emplace_back(text.substr(0, end));
      text.remove_prefix(std::min(end + 1, text.size()));
    }
    return out;
  }();
  return result;
}

const std::string& line(std::size_t number) {
  // Static because a reference to it is returned. A number outside the table, 0 included, gives
  // this marker, so a comparison fails with a readable text instead of reading past the vector.
  static const std::string none = "<no line>";
  return number >= 1 && number <= lines().size() ? lines()[number - 1] : none;
}

std::string trimmed(const std::string& text) {
  auto first = text.find_first_not_of(" \t");
  // A line of blanks alone becomes empty, which also keeps `npos` out of the `substr` below.
  // Carriage returns are not trimmed.
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// `text` with its indentation kept and every later run of blanks made one blank.
std::string collapseBlanks(const std::string& text) {
  std::size_t indent = text.find_first_not_of(" \t");
  // With no character but blanks there is no indentation to tell from content, so the text comes
  // back unchanged.
  if (indent == std::string::npos) return text;
  std::string out = text.substr(0, indent);
  for (std::size_t i = indent; i < text.size(); ++i) {
    // Only spaces are merged; a tab is copied as it stands. "    static int  X" becomes "
    // static int X": the four leading spaces were copied before the loop, and the second space
    // after `int` is dropped because `out` already ends in one.
    if (text[i] == ' ' && !out.empty() && out.back() == ' ') continue;
    out += text[i];
  }
  return out;
}

// The lines of the member body whose header stands on line `header`, up to the
// member's closing brace, without blank and comment lines.
std::vector<std::pair<std::size_t, std::string>> bodyLines(std::size_t header) {
  std::vector<std::pair<std::size_t, std::string>> out;
  // The end is a brace behind exactly four spaces, so the deeper brace of an `if` or `asm` block
  // is part of the body. Members whose header starts with a tab need the same closing line.
  // Without one the scan runs to the end of the library, and the callers' size checks then fail.
  for (std::size_t n = header + 1; n <= lines().size() && line(n) != "    }"; ++n) {
    std::string text = trimmed(line(n));
    // The original line is stored, not the trimmed one, because callers check its indentation, and
    // its number is kept for their failure messages.
    if (!text.empty() && text.rfind("//", 0) != 0) out.emplace_back(n, line(n));
  }
  return out;
}

// Counts spaces only, so a line that starts with a tab gives 0. An empty line or one of spaces
// alone gives `npos`; `bodyLines` drops such lines beforehand.
std::size_t indentOf(const std::string& text) { return text.find_first_not_of(' '); }

// Expected in both `asm` blocks of Tx, joined without blanks between the digits "30440220" and
// "0220".
const std::string generatorX = "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";

TEST(Stdlib, EmbeddedTextEqualsTheFileByteForByte) {
  // Binary mode keeps the platform from translating line ends, which would hide a difference in
  // bytes.
  std::ifstream file(TARNEX_SOURCE_DIR "/stdlib/std.tarnex", std::ios::binary);
  ASSERT_TRUE(file) << "stdlib/std.tarnex not found";
  std::string contents{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  EXPECT_EQ(stdlibSource.size(), contents.size());
  // Compared inside `EXPECT_TRUE` so that a mismatch does not print both whole texts; the size
  // check above gives a first hint.
  EXPECT_TRUE(stdlibSource == contents);
}

TEST(Stdlib, TextIsSevenBitWithEveryLineEndedByALineFeed) {
  ASSERT_FALSE(stdlibSource.empty());
  EXPECT_EQ(stdlibSource.back(), '\n');
  std::size_t wide = 0, carriageReturns = 0;
  for (char c : stdlibSource) {
    // The cast matters where `char` is signed: a byte such as 0x80 would be negative there and
    // never reach the limit.
    wide += static_cast<unsigned char>(c) >= 0x80;
    carriageReturns += c == '\r';
  }
  EXPECT_EQ(wide, 0u);
  EXPECT_EQ(carriageReturns, 0u);
  EXPECT_EQ(line(1), "");
  for (const auto& text : lines()) EXPECT_NE(trimmed(text).rfind("import", 0), 0u) << text;
}

TEST(Stdlib, OnlyFiveMemberLinesBeginWithATab) {
  std::set<std::size_t> tabbed;
  for (std::size_t n = 1; n <= lines().size(); ++n) {
    // Finds a tab anywhere in the line, so one in the middle or at the end also lands in the set
    // and then fails the prefix check.
    if (line(n).find('\t') == std::string::npos) continue;
    tabbed.insert(n);
    EXPECT_EQ(line(n).rfind("\tstatic ", 0), 0u) << "line " << n;
  }
  // Comparing whole sets catches both a tab that appeared and one that was replaced by spaces.
  EXPECT_EQ(tabbed, (std::set<std::size_t>{77, 78, 80, 95, 158}));
}

TEST(Stdlib, ContractsOpenAndCloseOnTheirLines) {
  const std::vector<std::pair<std::string, std::size_t>> contracts = {
      {"P2PKH", 2},   {"P2PK", 15}, {"HashPuzzleRipemd160", 27}, {"HashPuzzleSha1", 39}, {"HashPuzzleSha256", 51},
      {"HashPuzzleHash160", 63}, {"SigHash", 75}, {"Tx", 86}, {"OpCode", 167}};
  for (std::size_t i = 0; i < contracts.size(); ++i) {
    const auto& [name, first] = contracts[i];
    SCOPED_TRACE(name);
    EXPECT_EQ(line(first), (name == "Tx" ? " contract " : "contract ") + name + " {");
    std::size_t next = i + 1 < contracts.size() ? contracts[i + 1].second : lines().size() + 1;
    std::size_t close = first + 1;
    while (close < next && line(close) != "}") ++close;
    EXPECT_LT(close, next) << "no closing brace alone on a line";
  }
  EXPECT_EQ(line(lines().size()), "}");

  std::size_t headers = 0;
  for (const auto& text : lines()) headers += std::regex_search(text, std::regex("^ ?contract "));
  // Counts headers over the whole text, with the one leading space that Tx has allowed, so a
  // contract missing from the table is noticed too.
  EXPECT_EQ(headers, contracts.size());

  // The comment above Tx takes exactly lines 83 to 85.
  EXPECT_NE(trimmed(line(82)).rfind("//", 0), 0u);
  for (std::size_t n : {83, 84, 85}) EXPECT_EQ(line(n).rfind("//", 0), 0u) << "line " << n;
}

TEST(Stdlib, MembersBeginOnTheirLines) {
  const std::vector<std::pair<std::size_t, std::string>> members = {
      {3, "    Ripemd160 pubKeyHash;"},
      {5, "    constructor(Ripemd160 pubKeyHash) {"},
      {9, "    public function spend(Sig sig, PubKey pubKey) {"},
      {16, "    PubKey pubKey;"},
      {18, "    constructor(PubKey pubKey) {"},
      {22, "    public function spend(Sig sig) {"},
      {28, "    Ripemd160 hash;"},
      {30, "    constructor(Ripemd160 hash) {"},
      {34, "    public function spend(bytes preimage) {"},
      {40, "    Sha1 hash;"},
      {42, "    constructor(Sha1 hash) {"},
      {46, "    public function spend(bytes preimage) {"},
      {52, "    Sha256 hash;"},
      {54, "    constructor(Sha256 hash) {"},
      {58, "    public function spend(bytes preimage) {"},
      {64, "    Ripemd160 hash;"},
      {66, "    constructor(Ripemd160 hash) {"},
      {70, "    public function spend(bytes preimage) {"},
      {76, "    static SigHashType ALL = SigHashType(b'01');"},
      {77, "\tstatic SigHashType NONE = SigHashType(b'02');"},
      {78, "\tstatic SigHashType SINGLE = SigHashType(b'03');"},
      {79, "    static SigHashType FORKID = SigHashType(b'40');"},
      {80, "\tstatic SigHashType ANYONECANPAY = SigHashType(b'80');"},
      {87, "    static function normalize(int k, int modulus): int {"},
      {95, "\tstatic function sign(int h, PrivKey privKey, int inverseK, int r, bytes rBigEndian, "
           "SigHashType sigHashType): Sig {"},
      {116, "    static function fromBEUnsigned(bytes b): int {"},
      {122, "    static function checkPreimage(SigHashPreimage rawTx): bool {"},
      {133, "    static function checkPreimageOpt(SigHashPreimage rawTx): bool {"},
      {146, "    static function checkPreimageOpt_(SigHashPreimage rawTx): bool {"},
      {158, "\tstatic function checkPreimageAdvanced(SigHashPreimage rawTx, PrivKey privKey, PubKey pubKey, "
            "int inverseK, int r, bytes rBigEndian, SigHashType sigHashType): bool {"},
  };
  // Runs of spaces used to align columns do not matter here, but the leading spaces or tab must
  // match, since `collapseBlanks` keeps the indentation.
  for (const auto& [number, text] : members) EXPECT_EQ(collapseBlanks(line(number)), text) << "line " << number;
}

// Statements as written, one a line, indented by 8 spaces and by 4 more inside a block.
TEST(Stdlib, BodiesHoldTheirStatementsInOrder) {
  const std::vector<std::pair<std::size_t, std::vector<std::string>>> bodies = {
      {5, {"this.pubKeyHash = pubKeyHash;"}},
      {9, {"require(hash160(pubKey) == this.pubKeyHash);", "require(checkSig(sig, pubKey));"}},
      {18, {"this.pubKey = pubKey;"}},
      {22, {"require(checkSig(sig, this.pubKey));"}},
      {30, {"this.hash = hash;"}},
      {34, {"require(ripemd160(preimage) == this.hash);"}},
      {42, {"this.hash = hash;"}},
      {46, {"require(sha1(preimage) == this.hash);"}},
      {54, {"this.hash = hash;"}},
      {58, {"require(sha256(preimage) == this.hash);"}},
      {66, {"this.hash = hash;"}},
      {70, {"require(hash160(preimage) == this.hash);"}},
      {87, {"k = k % modulus;", "if (k < 0) {", "k = k + modulus;", "}", "return k;"}},
      // The local `len` is declared only after the last call of the built-in `len`.
      {95,
       {"int s = inverseK * (h + r * privKey);",
        "int N = 0xfffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141;", "s = Tx.normalize(s, N);",
        "if (s > N / 2) {", "s = N - s;", "}", "int rlen = len(rBigEndian);", "int slen = len(pack(s));",
        "int len = 4 + rlen + slen;",
        "bytes rb = b'30' + pack(len) + b'02' + pack(rlen) + rBigEndian + b'02' + pack(slen) + "
        "reverseBytes32(pack(s)) + sigHashType;",
        "return Sig(rb);"}},
      {116, {"return unpack(reverseBytes32(b) + b'00');"}},
      {158,
       {"bytes h = hash256(rawTx);",
        "Sig sig = Tx.sign(Tx.fromBEUnsigned(h), privKey, inverseK, r, rBigEndian, sigHashType);",
        "return checkSig(sig, pubKey);"}},
  };
  for (const auto& [header, statements] : bodies) {
    SCOPED_TRACE("body of line " + std::to_string(header));
    auto body = bodyLines(header);
    // Must hold before the loop below, which uses one index for both lists. A failure ends the
    // whole test, so later bodies are then not compared.
    ASSERT_EQ(body.size(), statements.size());
    std::size_t depth = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
      const auto& [number, text] = body[i];
      if (trimmed(text) == "}") --depth;
      EXPECT_EQ(collapseBlanks(trimmed(text)), statements[i]) << "line " << number;
      EXPECT_EQ(indentOf(text), 8 + 4 * depth) << "line " << number;
      if (text.back() == '{') ++depth;
    }
  }
}

TEST(Stdlib, CheckPreimagePassesOneLiteralALine) {
  auto body = bodyLines(122);
  // One line for the call and one for each of its six arguments; the fixed indexes below rely on
  // this count.
  ASSERT_EQ(body.size(), 7u);
  EXPECT_EQ(body[0].second, "        return Tx.checkPreimageAdvanced(rawTx,");
  const std::string hex64 = "[0-9a-f]{64}";
  const std::vector<std::string> arguments = {
      "PrivKey\\(0x" + hex64 + "\\),", "PubKey\\(b'[0-9a-f]{66}'\\),", "0x" + hex64 + ",", "0x(" + hex64 + "),",
      "b'(" + hex64 + ")',", "SigHashType\\(SigHash\\.ALL \\| SigHash\\.FORKID\\)\\);"};
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // `arguments[i]` belongs to `body[i + 1]`, as the call's opening line comes first. The pattern
    // must cover the whole line, including the twelve spaces and the trailing comma or closing
    // brackets.
    EXPECT_TRUE(std::regex_match(body[i + 1].second, std::regex(" {12}" + arguments[i])))
        << "line " << body[i + 1].first << ": " << body[i + 1].second;
  }
  // The r bytes are the digits of the r constant.
  std::smatch r, rBytes;
  // The match keeps iterators into the searched string, so `body` has to outlive `r` and `rBytes`.
  ASSERT_TRUE(std::regex_search(body[4].second, r, std::regex("0x(" + hex64 + ")")));
  ASSERT_TRUE(std::regex_search(body[5].second, rBytes, std::regex("b'(" + hex64 + ")'")));
  EXPECT_EQ(r[1].str(), rBytes[1].str());
}

TEST(Stdlib, AsmBlocksDifferOnlyInTheSignatureHashByte) {
  std::smatch publicKey;
  // Takes the public key that `checkPreimage` passes on, to be compared with the key inside the
  // `asm` blocks.
  ASSERT_TRUE(std::regex_search(line(125), publicKey, std::regex("PubKey\\(b'([0-9a-f]{66})'\\)")));
  std::string blockKey;
  // The first block has the hash type written in: 41 is `SigHash.ALL` (01) combined with
  // `SigHash.FORKID` (40). The second takes it from a variable.
  for (const auto& [header, hashByte] : {std::pair<std::size_t, std::string>{133, "41"}, {146, "$sigHashType"}}) {
    SCOPED_TRACE("asm block of line " + std::to_string(header));
    auto body = bodyLines(header);
    ASSERT_EQ(body.size(), 9u);
    const std::vector<std::string> expected = {
        "asm {", "OP_HASH256 OP_1 OP_SPLIT OP_SWAP OP_BIN2NUM OP_1ADD OP_SWAP OP_CAT", "30440220" + generatorX + "0220",
        "OP_SWAP OP_CAT", hashByte, "OP_CAT", "<key>", "OP_CHECKSIG", "}"};
    for (std::size_t i = 0; i < body.size(); ++i) {
      const auto& [number, text] = body[i];
      // The first and last entries are the `asm {` line and its brace, at the statement level of 8
      // spaces; the lines between are one level deeper.
      EXPECT_EQ(indentOf(text), i == 0 || i + 1 == body.size() ? 8u : 12u) << "line " << number;
      if (expected[i] != "<key>") {
        EXPECT_EQ(collapseBlanks(trimmed(text)), expected[i]) << "line " << number;
        continue;
      }
      EXPECT_TRUE(std::regex_match(trimmed(text), std::regex("0[23][0-9a-f]{64}"))) << "line " << number;
      if (blockKey.empty()) blockKey = trimmed(text);
      EXPECT_EQ(trimmed(text), blockKey);
      EXPECT_NE(trimmed(text), publicKey[1].str());
    }
  }
}

TEST(Stdlib, OpCodeConstantsFillTheirLinesInOrder) {
  // Inclusive line ranges, 120 lines in all, the same number as the names listed below. The lines
  // left out between them must declare nothing static.
  const std::vector<std::pair<std::size_t, std::size_t>> runs = {
      {169, 192}, {195, 204}, {207, 225}, {228, 232}, {235, 242}, {245, 252}, {254, 260},
      {262, 272}, {274, 274}, {277, 286}, {289, 300}, {306, 309}, {311, 311}};
  // Group 1 is the name, group 2 the two hex digits and group 3 the optional trailing comment. The
  // line is matched after `collapseBlanks`, so aligned columns fit the single blanks here.
  const std::regex constant(R"(    static OpCodeType (OP_\w+) = OpCodeType\(b'([0-9a-f]{2})'\);( // .*)?)");
  std::vector<std::pair<std::string, int>> constants;
  std::set<std::size_t> constantLines;
  for (const auto& [first, last] : runs) {
    for (std::size_t n = first; n <= last; ++n) {
      std::smatch m;
      std::string text = collapseBlanks(line(n));
      if (!std::regex_match(text, m, constant)) {
        ADD_FAILURE() << "line " << n << " is no opcode constant: " << text;
        // Goes on to report further bad lines in the same run; the size check before the
        // comparison of names then stops the test.
        continue;
      }
      constants.emplace_back(m[1], std::stoi(m[2], nullptr, 16));
      constantLines.insert(n);
      // Only the three splice opcodes of the May 2018 script upgrade carry a trailing comment.
      bool splice = m[1] == "OP_SPLIT" || m[1] == "OP_NUM2BIN" || m[1] == "OP_BIN2NUM";
      EXPECT_EQ(m[3].matched, splice) << "line " << n;
      if (splice) {
        EXPECT_NE(m[3].str().find("May 2018"), std::string::npos) << "line " << n;
      }
    }
  }
  for (std::size_t n = 168; n < 312; ++n) {
    // Catches a constant declared outside the ranges, which the loop above would never look at.
    if (!constantLines.count(n)) {
      EXPECT_EQ(line(n).find("static"), std::string::npos) << "line " << n;
    }
  }

  // The order is that of the declarations, with a second name right after the one whose byte it
  // shares: OP_FALSE after OP_0, OP_TRUE after OP_1.
  std::vector<std::string> names = {"OP_0", "OP_FALSE", "OP_PUSHDATA1", "OP_PUSHDATA2", "OP_PUSHDATA4", "OP_1NEGATE",
                                    "OP_RESERVED", "OP_1", "OP_TRUE"};
  for (int i = 2; i <= 16; ++i) names.push_back("OP_" + std::to_string(i));
  for (const char* name :
       {"OP_NOP", "OP_VER", "OP_IF", "OP_NOTIF", "OP_VERIF", "OP_VERNOTIF", "OP_ELSE", "OP_ENDIF", "OP_VERIFY",
        "OP_RETURN", "OP_TOALTSTACK", "OP_FROMALTSTACK", "OP_2DROP", "OP_2DUP", "OP_3DUP", "OP_2OVER", "OP_2ROT",
        "OP_2SWAP", "OP_IFDUP", "OP_DEPTH", "OP_DROP", "OP_DUP", "OP_NIP", "OP_OVER", "OP_PICK", "OP_ROLL", "OP_ROT",
        "OP_SWAP", "OP_TUCK", "OP_CAT", "OP_SPLIT", "OP_NUM2BIN", "OP_BIN2NUM", "OP_SIZE", "OP_INVERT", "OP_AND",
        "OP_OR", "OP_XOR", "OP_EQUAL", "OP_EQUALVERIFY", "OP_RESERVED1", "OP_RESERVED2", "OP_1ADD", "OP_1SUB",
        "OP_2MUL", "OP_2DIV", "OP_NEGATE", "OP_ABS", "OP_NOT", "OP_0NOTEQUAL", "OP_ADD", "OP_SUB", "OP_MUL", "OP_DIV",
        "OP_MOD", "OP_LSHIFT", "OP_RSHIFT", "OP_BOOLAND", "OP_BOOLOR", "OP_NUMEQUAL", "OP_NUMEQUALVERIFY",
        "OP_NUMNOTEQUAL", "OP_LESSTHAN", "OP_GREATERTHAN", "OP_LESSTHANOREQUAL", "OP_GREATERTHANOREQUAL", "OP_MIN",
        "OP_MAX", "OP_WITHIN", "OP_RIPEMD160", "OP_SHA1", "OP_SHA256", "OP_HASH160", "OP_HASH256",
        "OP_CODESEPARATOR", "OP_CHECKSIG", "OP_CHECKSIGVERIFY", "OP_CHECKMULTISIG", "OP_CHECKMULTISIGVERIFY",
        "OP_NOP1", "OP_CHECKLOCKTIMEVERIFY", "OP_NOP2", "OP_CHECKSEQUENCEVERIFY", "OP_NOP3"}) {
    names.push_back(name);
  }
  for (int i = 4; i <= 10; ++i) names.push_back("OP_NOP" + std::to_string(i));
  for (const char* name : {"OP_SMALLINTEGER", "OP_PUBKEYS", "OP_PUBKEYHASH", "OP_PUBKEY", "OP_INVALIDOPCODE"}) {
    names.push_back(name);
  }
  ASSERT_EQ(names.size(), 120u);
  // Guards the loop below, which reads `constants` and `names` by the same index.
  ASSERT_EQ(constants.size(), names.size());

  // Each byte is one above the one before, except at the gaps and for second names.
  const std::map<std::string, int> jumps = {{"OP_0", 0x00}, {"OP_PUSHDATA1", 0x4c}, {"OP_SMALLINTEGER", 0xfa},
                                            {"OP_PUBKEYHASH", 0xfd}};
  const std::set<std::string> secondNames = {"OP_FALSE", "OP_TRUE", "OP_NOP2", "OP_NOP3"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto& [name, byte] = constants[i];
    SCOPED_TRACE(name);
    EXPECT_EQ(name, names[i]);
    // From OP_PUSHDATA1 at 0x4c the steps give OP_RESERVED 0x50 and OP_1 0x51; OP_TRUE adds 0 and
    // stays at 0x51, and OP_2 is 0x52. The step starts from the byte read from the library, not
    // from the expected one, so one wrong byte can also fail the constant after it.
    int expected = jumps.count(name) ? jumps.at(name) : constants[i - 1].second + (secondNames.count(name) ? 0 : 1);
    EXPECT_EQ(byte, expected);
  }
  // Fixed values that do not depend on the step rule, so a wrong entry in `jumps` or `secondNames`
  // cannot shift these bytes unnoticed.
  const std::map<std::string, int> telling = {{"OP_1", 0x51},     {"OP_16", 0x60},   {"OP_SPLIT", 0x7f},
                                              {"OP_BIN2NUM", 0x81}, {"OP_NOP2", 0xb1}, {"OP_NOP10", 0xb9},
                                              {"OP_PUBKEY", 0xfe}, {"OP_INVALIDOPCODE", 0xff}};
  for (const auto& [name, byte] : constants) {
    if (telling.count(name)) {
      EXPECT_EQ(byte, telling.at(name)) << name;
    }
  }
}

}  // namespace
}  // namespace tarnex
