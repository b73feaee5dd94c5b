#include "support/JsonValue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnex {
namespace {

mpz_class big(const char* digits) { return mpz_class(digits, 10); }

// FNV-1 from the printer's start value over explicitly given bytes.
std::uint32_t fnvOfBytes(const std::vector<unsigned>& bytes) {
  std::uint32_t hash = 0x5b7400a4;
  for (unsigned byte : bytes) {
    hash *= 0x01000193;
    hash ^= byte;
  }
  return hash;
}

// ---- Layout ----

TEST(JsonRenderTest, Layout) {
  struct Row {
    const char* what;
    JsonValue value;
    std::string text;
  };
  const std::vector<Row> rows{
      {"null", JsonValue(), "null"},
      {"booleans", JsonArray{true, false}, "[\n    true,\n    false\n]"},
      {"empty array", JsonArray{}, "[]"},
      {"empty object", JsonObject{}, "{}"},
      {"program", JsonObject{{"nodeType", "Program"}, {"imports", JsonArray{}}},
       "{\n    \"nodeType\": \"Program\",\n    \"imports\": []\n}"},
      {"numbers one per line", JsonArray{1, 2, 3}, "[\n    1,\n    2,\n    3\n]"},
      {"nested empties", JsonArray{JsonArray{}, JsonObject{}, JsonArray{JsonValue(JsonArray{})}},
       "[\n    [],\n    {},\n    [\n        []\n    ]\n]"},
      {"nested object",
       JsonObject{{"a", JsonObject{{"b", JsonArray{JsonObject{{"c", nullptr}}}}}}, {"d", 1}},
       "{\n"
       "    \"a\": {\n"
       "        \"b\": [\n"
       "            {\n"
       "                \"c\": null\n"
       "            }\n"
       "        ]\n"
       "    },\n"
       "    \"d\": 1\n"
       "}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(renderJson(row.value), row.text);
  }
}

TEST(JsonRenderTest, ConfigurableSetting) {
  JsonValue value = JsonObject{{"b", JsonArray{1}}, {"nodeType", "x"}};
  JsonConfig config;
  config.indentation = 2;
  config.finalLineEnd = true;
  // Without a ranking, "nodeType" takes its hash place ("b" sorts first by hash).
  EXPECT_EQ(renderJson(value, config), "{\n  \"b\": [\n    1\n  ],\n  \"nodeType\": \"x\"\n}\n");
  EXPECT_EQ(renderCompactJson(value), "{\"nodeType\":\"x\",\"b\":[1]}");
  EXPECT_EQ(renderCompactJson(JsonArray{mpz_class(big("100000000000000000000")), JsonArray{}}),
            "[100000000000000000000,[]]");
}

// ---- Strings ----

TEST(JsonRenderTest, StringEscapes) {
  const std::vector<std::pair<std::string, std::string>> rows{
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
      {"\n\r\t", "\"\\n\\r\\t\""},
      {"\t\b\x7f", "\"\\t\\u0008\x7f\""},
      {std::string("\0\x1f\x0c", 3), "\"\\u0000\\u001f\\u000c\""},
      {"\xc3\xa9\xe2\x82\xac", "\"\xc3\xa9\xe2\x82\xac\""},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      {"a\xed\xa0\x80z", "\"a\xef\xbf\xbdz\""},  // a lone surrogate prints as U+FFFD
      {"a\xffz", "\"a\xef\xbf\xbdz\""},          // so does a byte that is not UTF-8
  };
  for (const auto& [text, printed] : rows) {
    SCOPED_TRACE(printed);
    EXPECT_EQ(renderJson(JsonArray{jsonString(text)}), "[\n    " + printed + "\n]");
    EXPECT_EQ(renderJson(JsonArray{JsonValue::staticString(text)}), "[\n    " + printed + "\n]");
    EXPECT_EQ(renderJson(JsonObject{{text, 0}}), "{\n    " + printed + ": 0\n}");
  }
  EXPECT_EQ(renderCompactJson(JsonArray{jsonOptionalString("x"), jsonOptionalString(std::nullopt)}),
            "[\"x\",null]");
}

// Strings are tested for escapes a word at a time: every length up to a few words, with one
// character that needs care at every place, next to neighbours that print as themselves.
TEST(JsonRenderTest, OneEscapeAtEveryPlaceOfShortStrings) {
  const std::vector<std::pair<std::string, std::string>> specials{
      {"\"", "\\\""}, {"\\", "\\\\"}, {"\n", "\\n"}, {"\x1f", "\\u001f"}, {std::string(1, '\0'), "\\u0000"},
      {"\xc3\xa9", "\xc3\xa9"}, {"\xff", "\xef\xbf\xbd"}, {" ", " "}, {"\x7f", "\x7f"}, {"!", "!"}, {"#", "#"},
      {"[", "["}, {"]", "]"}, {"~", "~"}};
  for (std::size_t length = 1; length <= 20; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (const auto& [special, printed] : specials) {
        std::string text(length, 'a');
        std::string expected = "\"" + text.substr(0, at) + printed + text.substr(at + 1) + "\"";
        text.replace(at, 1, special);
        SCOPED_TRACE(expected);
        EXPECT_EQ(renderCompactJson(JsonArray{jsonString(text)}), "[" + expected + "]");
        EXPECT_EQ(renderCompactJson(JsonArray{JsonValue::staticString(text)}), "[" + expected + "]");
      }
    }
  }
  EXPECT_EQ(renderCompactJson(JsonArray{jsonString(std::string(20, 'b'))}), "[\"" + std::string(20, 'b') + "\"]");
}

// A static string prints as the same string held in the value, at every length and at depths
// whose indentation takes more than a word of spaces: each held string is followed by the same
// static one, so each static string's line is the line before it, but for the comma of the last.
TEST(JsonRenderTest, StaticStringsPrintAsHeldStrings) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::vector<std::string> texts{"q\"", "\xc3\xa9"};
  for (std::size_t length = 0; length <= letters.size(); ++length) texts.push_back(letters.substr(0, length));
  for (std::size_t depth = 0; depth < 4; ++depth) {
    SCOPED_TRACE(depth);
    JsonArray pairs;
    JsonArray heldPairs;
    for (const std::string& text : texts) {
      pairs.insert(pairs.end(), {jsonString(text), JsonValue::staticString(text)});
      heldPairs.insert(heldPairs.end(), {jsonString(text), jsonString(text)});
    }
    JsonValue value(std::move(pairs));
    JsonValue held(std::move(heldPairs));
    for (std::size_t level = 0; level < depth; ++level) {
      value = JsonArray{std::move(value)};
      held = JsonArray{std::move(held)};
    }
    EXPECT_EQ(renderCompactJson(value), renderCompactJson(held));
    std::string printed = renderJson(value);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end = 0; at <= printed.size(); at = end + 1) {
      end = std::min(printed.find('\n', at), printed.size());
      lines.push_back(printed.substr(at, end - at));
    }
    ASSERT_EQ(lines.size(), 2 * texts.size() + 2 * (depth + 1));
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::string& heldLine = lines[depth + 1 + 2 * i];
      const std::string& staticLine = lines[depth + 2 + 2 * i];
      EXPECT_EQ(heldLine, std::string(4 * (depth + 1), ' ') + renderCompactJson(jsonString(texts[i])) + ",");
      EXPECT_EQ(i + 1 < texts.size() ? staticLine : staticLine + ",", heldLine);
    }
  }
}

// ---- Numbers ----

TEST(JsonRenderTest, NumberText) {
  const std::vector<std::pair<mpz_class, std::string>> rows{
      {0, "0"},
      {-1, "-1"},
      {255, "255"},
      {big("10000000000000000000"), "10000000000000000000"},
      {big("-10000000000000000000"), "-10000000000000000000"},
      {big("10000000000000000001"), "1.0000000000000000001e19"},
      {big("-10000000000000000001"), "-1.0000000000000000001e19"},
      {big("100000000000000000000"), "1.0e20"},
      {big("-100000000000000000000"), "-1.0e20"},
      {big("20000000000000000000"), "2.0e19"},
      {big("12500000000000000000"), "1.25e19"},
      {big("18446744073709551616"), "1.8446744073709551616e19"},
      {big("9999999999999999999"), "9999999999999999999"},
  };
  for (const auto& [n, text] : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(renderJson(JsonArray{n}), "[\n    " + text + "\n]");
  }
  EXPECT_EQ(renderJson(JsonArray{std::int64_t{-9}, std::uint8_t{200}}), "[\n    -9,\n    200\n]");
}

// ---- Member order ----

TEST(JsonMemberOrderTest, Hashes) {
  EXPECT_EQ(memberHash("src"), 0xf87ee8aau);
  EXPECT_EQ(memberHash("opcode"), 0x1d8d47bau);
  EXPECT_EQ(memberHash("stack"), 0x8cb2602eu);
  EXPECT_EQ(memberHash("nodeType"), 0x6919f90cu);
  EXPECT_EQ(memberHash("src"), fnvOfBytes({0x73, 0, 0x72, 0, 0x63, 0}));
  EXPECT_EQ(memberHash(""), 0x5b7400a4u);
  // U+1F600 hashes over its surrogate pair D83D DE00, low byte first.
  EXPECT_EQ(memberHash("\xf0\x9f\x98\x80"), fnvOfBytes({0x3d, 0xd8, 0x00, 0xde}));
  EXPECT_EQ(memberHash("\xc3\xa9"), fnvOfBytes({0xe9, 0x00}));
  // A lone surrogate is U+FFFD by the time it is hashed.
  EXPECT_EQ(memberHash("\xed\xa0\x80"), memberHash("\xef\xbf\xbd"));
}

TEST(JsonMemberOrderTest, HashOrderFromTheLowNibble) {
  struct Row {
    const char* what;
    std::vector<std::string> added;
    std::vector<std::string> printed;
  };
  const std::vector<Row> rows{
      {"script record", {"stack", "opcode", "src"}, {"src", "opcode", "stack"}},
      {"debug document", {"output", "sources"}, {"sources", "output"}},
      {"nodeType first", {"stack", "src", "nodeType"}, {"nodeType", "src", "stack"}},
      // "fapxe" and "hebda" share the hash 618b11fa: the first added prints first.
      {"equal hashes", {"hebda", "src", "fapxe"}, {"src", "hebda", "fapxe"}},
      {"equal hashes reversed", {"fapxe", "hebda"}, {"fapxe", "hebda"}},
      {"above U+FFFF", {"stack", "\xf0\x9f\x98\x80", "src"}, {"src", "\xf0\x9f\x98\x80", "stack"}},
  };
  EXPECT_EQ(memberHash("fapxe"), memberHash("hebda"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    JsonObject object;
    for (const std::string& name : row.added) object.push_back({name, 0});
    std::string expected = "{";
    for (std::size_t i = 0; i < row.printed.size(); ++i) {
      expected += i == 0 ? "\n" : ",\n";
      expected += "    \"" + row.printed[i] + "\": 0";
    }
    expected += "\n}";
    EXPECT_EQ(renderJson(JsonValue(object)), expected);
  }
}

// Objects with the same names in another order of addition, and more sets of names than the
// printer keeps orders for, each print as they do alone.
TEST(JsonMemberOrderTest, RepeatedSetsOfNames) {
  const std::vector<std::vector<std::string>> sets{
      {"stack", "opcode", "src"}, {"src", "opcode", "stack"}, {"hebda", "fapxe"}, {"fapxe", "hebda"},
      {"nodeType", "src", "name"}, {"a"}, {"stack", "opcode"}, {"stack", "opcode", "src", "x"}};
  JsonArray objects;
  std::string expected = "[";
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < sets.size(); ++i) {
      JsonObject object;
      for (const std::string& name : sets[(i * 5 + static_cast<std::size_t>(round)) % sets.size()]) {
        object.push_back({name, JsonValue(name)});
      }
      expected += (objects.empty() ? "" : ",") + renderCompactJson(JsonValue(object));
      objects.emplace_back(std::move(object));
    }
  }
  EXPECT_EQ(renderCompactJson(JsonValue(std::move(objects))), expected + "]");
}

// ---- Values ----

TEST(JsonValueTest, AccessorsAndEquality) {
  JsonValue object = JsonObject{{"a", 1}, {"b", JsonArray{"x", true}}};
  EXPECT_EQ(object.kind(), JsonKind::Object);
  ASSERT_NE(object.member("b"), nullptr);
  EXPECT_EQ(object.member("b")->asArray()[0].asString(), "x");
  EXPECT_TRUE(object.member("b")->asArray()[1].asBool());
  EXPECT_EQ(object.member("a")->asNumber(), 1);
  EXPECT_EQ(object.member("c"), nullptr);
  EXPECT_EQ(JsonValue(5).member("a"), nullptr);
  EXPECT_TRUE(JsonValue(nullptr).isNull());

  JsonValue copy = object;
  EXPECT_EQ(copy, object);
  EXPECT_EQ(object, (JsonValue(JsonObject{{"a", 1}, {"b", JsonArray{"x", true}}})));
  EXPECT_NE(object, (JsonValue(JsonObject{{"b", JsonArray{"x", true}}, {"a", 1}})));
  EXPECT_NE(JsonValue(1), JsonValue("1"));
  EXPECT_NE(JsonValue(JsonArray{}), JsonValue(JsonObject{}));
  EXPECT_EQ(JsonValue("s"), JsonValue(std::string("s")));
  JsonValue fixed = JsonValue::staticString("s");
  EXPECT_EQ(fixed.kind(), JsonKind::String);
  EXPECT_EQ(fixed.asString(), "s");
  EXPECT_EQ(fixed, JsonValue("s"));
  EXPECT_NE(fixed, JsonValue::staticString("t"));
  EXPECT_TRUE(fixed.printsAsItself());
  EXPECT_FALSE(JsonValue::staticString("\\").printsAsItself());
  EXPECT_FALSE(JsonValue("s").printsAsItself());
}

// Builds an array nested `depth` levels deep around the number 7.
JsonValue nestedArrays(std::size_t depth) {
  JsonValue value = 7;
  for (std::size_t i = 0; i < depth; ++i) value = JsonArray{std::move(value)};
  return value;
}

TEST(JsonValueTest, DeepNestingPrintsComparesAndDies) {
  const std::size_t depth = 200000;
  {
    JsonValue deep = nestedArrays(depth);
    JsonValue shared = deep;
    EXPECT_EQ(deep, shared);
    std::string compact = renderCompactJson(deep);
    EXPECT_EQ(compact, std::string(depth, '[') + "7" + std::string(depth, ']'));
  }
  {
    JsonValue deepObject = 1;
    for (std::size_t i = 0; i < depth; ++i) deepObject = JsonObject{{"k", std::move(deepObject)}};
  }
  JsonValue small = nestedArrays(3);
  EXPECT_EQ(renderJson(small), "[\n    [\n        [\n            7\n        ]\n    ]\n]");
}

// Collects what the printer hands over, piece by piece.
struct CollectingSink final : TextSink {
  void write(std::string_view piece) override {
    text += piece;
    ++pieces;
  }
  std::string text;
  std::size_t pieces = 0;
};

TEST(JsonRenderTest, PrintingIntoASinkGivesTheSameTextInBoundedPieces) {
  // Some 2,000 levels of four spaces each: a text of about eight mebibytes.
  JsonValue deep = nestedArrays(2000);
  CollectingSink sink;
  renderJson(deep, sink);
  std::string whole = renderJson(deep);
  EXPECT_EQ(sink.text, whole);
  EXPECT_GE(sink.pieces, whole.size() >> 21);
  CollectingSink small;
  renderJson(nestedArrays(1), small);
  EXPECT_EQ(small.text, "[\n    7\n]");
  EXPECT_EQ(small.pieces, 1u);
}

// A long array of static strings, short and long ones, plain and escaped, prints as the same
// array of held strings, whole and into a sink, though its runs go past any one piece of room.
TEST(JsonRenderTest, LongArraysOfStaticStringsPrintAsHeldStrings) {
  const std::vector<std::string> texts{"", "OP_3", "OP_PICK", "abcdefghijkl", "abcdefghijklm", "q\"x",
                                       std::string(5000, 'z'), "OP_LESSTHAN", "\xc3\xa9"};
  JsonArray statics;
  JsonArray held;
  for (std::size_t i = 0; i < 40000; ++i) {
    // Mostly short texts, a long or escaped one now and then.
    const std::string& text = texts[i % 7 == 6 ? (i / 7) % texts.size() : i % 6];
    statics.push_back(JsonValue::staticString(text));
    held.push_back(jsonString(text));
  }
  for (std::size_t depth = 0; depth < 5; ++depth) {
    SCOPED_TRACE(depth);
    JsonValue value(statics);
    JsonValue heldValue(held);
    for (std::size_t level = 0; level < depth; ++level) {
      value = JsonArray{std::move(value)};
      heldValue = JsonArray{std::move(heldValue)};
    }
    const std::string expected = renderJson(heldValue);
    EXPECT_EQ(renderJson(value), expected);
    EXPECT_EQ(renderCompactJson(value), renderCompactJson(heldValue));
    CollectingSink sink;
    renderJson(value, sink);
    EXPECT_EQ(sink.text, expected);
  }
}

}  // namespace
}  // namespace tarnex
