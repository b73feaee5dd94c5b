#pragma once
// The documents the compiler writes, as JSON values for the printer of support/JsonValue.hpp.
//
// The script document has two forms: the plain one, the array of the opcode texts of the optimised
// script, and the debug one, an object with "sources" (the source names of the records' start
// positions, in order of first use, without "null") and "output" (one entry per record of the
// unoptimised script: opcode text, source-range text and stack names).

#include <string>
#include <vector>

#include "IR.hpp"
#include "Utils.hpp"
#include "support/JsonValue.hpp"

namespace tarnex {

// ---- Source-range texts ----

// ":" + start line + ":" + start column + ":" + end line + ":" + end column, then "#" + function
// name + ":" + "0" (flag true) or "1" (flag false) when the range carries a function mark.
std::string srcText(const SourceRange& range);

// The index of the range's source in `sources` (-1 for the placeholder position "null" 1:1, -2 for
// a name not in the list), followed by `srcText`.
std::string asmSrcText(const std::vector<std::string>& sources, const SourceRange& range);

// The JSON string of `srcText`.
JsonValue rangeJson(const SourceRange& range);

// ---- Script document ----

// The plain document: the opcode texts of `records` in order.
JsonValue plainAsmJson(const std::vector<OpCodePos>& records);

// The debug document of `records`: "sources" and "output".
JsonValue asmJson(const std::vector<OpCodePos>& records);

// The entry of one record: "opcode", "src" (against `sources`) and "stack".
JsonValue opCodePosJson(const std::vector<std::string>& sources, const OpCodePos& record);

}  // namespace tarnex
