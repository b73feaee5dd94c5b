/*
 * Fixes the text of source ranges and the two JSON documents built from opcode records: the plain
 * list of opcode texts and the debug document with its source table. Ranges and records are built
 * by hand, so no source is parsed, and results are compared with literal text or with what the
 * smaller functions give. In the debug document the table gathered from the records supplies the
 * index that opens each "src" text, so the order of records decides the numbers.
 */
#include "document/Json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnex {
namespace {

SourceRange range(const char* source, std::uint32_t l1, std::uint32_t c1, std::uint32_t l2, std::uint32_t c2,
                  OptionalFuncMark mark = std::nullopt) {
  return SourceRange{{source, l1, c1}, {source, l2, c2}, mark};
}

TEST(JsonScriptTest, SourceRangeTexts) {
  struct Row {
    std::vector<std::string> sources;
    SourceRange range;
    std::string srcText;
    std::string asmSrcText;
  };
  // Only the start's source name is looked up: with the end renamed, the expected texts stay those
  // of the row before.
  SourceRange otherEnd = range("b", 3, 5, 3, 17);
  otherEnd.srcEnd.sourceName = "elsewhere";
  SourceRange nullStartElsewhere = defaultRange;
  nullStartElsewhere.srcStart.sourceLine = 2;
  SourceRange nullStartMarked = defaultRange;
  nullStartMarked.srcFunc = FuncMark{"f", true};
  nullStartMarked.srcEnd.sourceLine = 9;
  // The index is the zero-based place in the list, so "b" in {"a", "b"} gives 1. A mark adds its
  // name and then 0 for true or 1 for false. The last row holds the largest 32-bit values, which
  // must print unsigned.
  const std::vector<Row> rows{
      {{}, defaultRange, ":1:1:1:1", "-1:1:1:1:1"},
      {{"a", "b"}, range("b", 3, 5, 3, 17), ":3:5:3:17", "1:3:5:3:17"},
      {{"a", "b"}, otherEnd, ":3:5:3:17", "1:3:5:3:17"},
      {{"a"}, range("a", 1, 1, 2, 4, FuncMark{"C.f", true}), ":1:1:2:4#C.f:0", "0:1:1:2:4#C.f:0"},
      {{"a"}, range("a", 10, 2, 12, 30, FuncMark{"loop", false}), ":10:2:12:30#loop:1", "0:10:2:12:30#loop:1"},
      {{"a"}, nullStartElsewhere, ":2:1:1:1", "-2:2:1:1:1"},
      {{"a"}, nullStartMarked, ":1:1:9:1#f:0", "-1:1:1:9:1#f:0"},
      {{"A"}, range("a", 1, 2, 1, 3), ":1:2:1:3", "-2:1:2:1:3"},
      {{"a"}, range("a", 4294967295, 4294967295, 4294967295, 4294967295, FuncMark{"C.f", false}),
       ":4294967295:4294967295:4294967295:4294967295#C.f:1", "0:4294967295:4294967295:4294967295:4294967295#C.f:1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.asmSrcText);
    EXPECT_EQ(srcText(row.range), row.srcText);
    EXPECT_EQ(asmSrcText(row.sources, row.range), row.asmSrcText);
    EXPECT_EQ(rangeJson(row.range), JsonValue(row.srcText));
  }
}

TEST(JsonScriptTest, PlainDocumentIsTheOpcodeTexts) {
  // Pushed bytes show as bare hex, two digits each, so 0xab 0x00 gives "ab00"; a named push shows
  // as its name behind "$".
  std::vector<OpCodePos> records{{OP_N(1), defaultRange, {}},
                                 {OP_PUSHDATA0(2, {0xab, 0x00}), defaultRange, {}},
                                 {OP_PUSH("owner"), defaultRange, {}},
                                 {OP_CHECKSIG, defaultRange, {}}};
  EXPECT_EQ(renderJson(plainAsmJson(records)), "[\n    \"OP_1\",\n    \"ab00\",\n    \"$owner\",\n    \"OP_CHECKSIG\"\n]");
  EXPECT_EQ(renderJson(plainAsmJson({})), "[]");
}

// Every variant without fields, the numbers around those with texts made once, and the pushes
// with fields show in the plain document as their opcode texts.
TEST(JsonScriptTest, PlainDocumentShowsEveryOpcodeAsItsText) {
  std::vector<OpCode> ops;
  for (std::size_t tag = 0; tag < opCodeVariantCount; ++tag) {
    if (!hasOpCodeFields(static_cast<OpCodeTag>(tag))) ops.push_back(OpCode(static_cast<OpCodeTag>(tag)));
  }
  for (long n = -2; n <= 18; ++n) ops.push_back(OP_N(n));
  // Both numbers are too wide for 64 bits, the second being -2^64, and the quote in the last name
  // has to be escaped by the printer.
  ops.insert(ops.end(), {OP_N(mpz_class("123456789012345678901234567890")), OP_N(mpz_class("-18446744073709551616")),
                         OP_PUSHDATA1(3, {1, 2, 3}), OP_PUSH("a\"b")});
  std::vector<OpCodePos> records;
  JsonArray texts;
  for (const OpCode& op : ops) {
    records.push_back({op, defaultRange, {}});
    texts.push_back(JsonValue(showOpCode(op)));
  }
  JsonValue document = plainAsmJson(records);
  EXPECT_EQ(document, JsonValue(texts));
  EXPECT_EQ(renderJson(document), renderJson(JsonValue(texts)));
}

TEST(JsonScriptTest, DebugDocumentOfNoRecords) {
  EXPECT_EQ(renderJson(asmJson({})), "{\n    \"sources\": [],\n    \"output\": []\n}");
}

// Sources in order of first use, "null" never among them, letter case telling names apart; members
// in the printer's order ("src", "opcode", "stack").
TEST(JsonScriptTest, DebugDocument) {
  // The first and last records share "main" and so index 0. "Main" gets an index of its own,
  // defaultRange gives -1, and "null" at another position gives -2.
  std::vector<OpCodePos> records{
      {OP_NOP, range("main", 4, 3, 4, 9, FuncMark{"C.f", true}), StackNames{"x"}},
      {OP_N(5), defaultRange, {}},
      {OP_ADD, range("std", 2, 1, 2, 5), StackNames{"$const", "x"}},
      {OP_SUB, range("Main", 1, 1, 1, 2), {}},
      {OP_DUP, range("null", 7, 1, 7, 2), {}},
      {OP_CAT, range("main", 5, 1, 5, 2), {}},
  };
  std::string expected = R"({
    "sources": [
        "main",
        "std",
        "Main"
    ],
    "output": [
        {
            "src": "0:4:3:4:9#C.f:0",
            "opcode": "OP_NOP",
            "stack": [
                "x"
            ]
        },
        {
            "src": "-1:1:1:1:1",
            "opcode": "OP_5",
            "stack": []
        },
        {
            "src": "1:2:1:2:5",
            "opcode": "OP_ADD",
            "stack": [
                "$const",
                "x"
            ]
        },
        {
            "src": "2:1:1:1:2",
            "opcode": "OP_SUB",
            "stack": []
        },
        {
            "src": "-2:7:1:7:2",
            "opcode": "OP_DUP",
            "stack": []
        },
        {
            "src": "0:5:1:5:2",
            "opcode": "OP_CAT",
            "stack": []
        }
    ]
})";
  EXPECT_EQ(renderJson(asmJson(records)), expected);
  std::vector<std::string> sources{"main", "std", "Main"};
  JsonValue document = asmJson(records);
  const JsonArray& entries = document.member("output")->asArray();
  // Encoding a record alone with the finished table must give the same entry as the whole document
  // does.
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(entries.at(i), opCodePosJson(sources, records[i]));
  // Without a table even a named source is not found, so "std" turns from index 1 into -2.
  EXPECT_EQ(renderJson(opCodePosJson({}, records[2])),
            "{\n    \"src\": \"-2:2:1:2:5\",\n    \"opcode\": \"OP_ADD\",\n    \"stack\": [\n        \"$const\",\n        \"x\"\n    ]\n}");
}

TEST(JsonScriptTest, OnlyNullSourcesGiveAnEmptySourceList) {
  std::vector<OpCodePos> records{{OP_NOP, defaultRange, {}}, {OP_NOP, range("null", 3, 1, 3, 1), {}}};
  JsonValue document = asmJson(records);
  EXPECT_TRUE(document.member("sources")->asArray().empty());
  EXPECT_EQ(document.member("output")->asArray().at(1).member("src")->asString(), "-2:3:1:3:1");
}

}  // namespace
}  // namespace tarnex
