#pragma once
// A second reader of whole source files, for speed. The combinator parser (Parser.hpp) keeps, for
// every step, what a failure report would need: expected items, hints, merged reports and the token
// ends of every pending alternative. On a file without syntax errors none of that is used, so
// `parseProgram` first reads the file with this direct recursive-descent reader, which follows the
// same grammar, decides each choice by looking at the next characters, and builds the same tree with
// the same ranges. Wherever it cannot vouch for the outcome (any syntax error, an escape in a
// string literal, nesting deeper than its stack allows) it gives up, and the combinator parser reads
// the file from the start and decides, reports included. Its nodes live in one `NodeArena` per file
// (support/NodeArena.hpp), which the tree holds.

#include <optional>
#include <string>
#include <string_view>

#include "common/SourceRange.hpp"
#include "syntax/Syntax.hpp"

namespace tarnex {

// The tree that the combinator parser gives for `text`, named `sourceName`; nothing where the
// reader gives up. Runs on the calling thread. Its frames are smaller than the combinator parser's,
// so it also reads valid nesting too deep for the combinator parser on the same stack, giving the
// tree that parser would give with a larger stack.
std::optional<ProgramPtr<SourceRange>> parseProgramFast(const std::string& sourceName, std::string_view text);

}  // namespace tarnex
