#pragma once
// The peephole optimiser: shortens the expanded script by replacing short runs of opcodes with
// shorter ones of the same effect, in left-to-right passes, until a pass changes nothing. At each
// position of a pass the table rules are tried in order, then the coded rules (whose patterns test
// a property of an opcode or a relation between two numbers); the first match is rewritten in
// place and the pass goes on at the same position.
//
// `optimizePass` is one plain pass. `optimize` gives exactly the fixed point of repeated plain
// passes, but each pass after the first revisits only the records whose next few records a rewrite
// of the pass before changed, so its cost stays linear in the number of records and rewrites even
// where the plain passes are quadratic (nested cancelling pairs need one pass per layer).

#include <cstddef>
#include <vector>

#include "codegen/IR.hpp"

namespace tarnex {

// A table rule: a run of opcodes and what replaces it.
struct OptimizerRule {
  std::vector<OpCode> pattern;
  std::vector<OpCode> replacement;
};

// The table rules in the order they are tried.
const std::vector<OptimizerRule>& optimizerRules();

// The longest run that any rule, table or coded, looks at.
inline constexpr std::size_t longestRulePattern = 6;

// One left-to-right pass over `records`.
std::vector<OpCodePos> optimizePass(const std::vector<OpCodePos>& records);

// The fixed point of `optimizePass` started from `records`.
std::vector<OpCodePos> optimize(std::vector<OpCodePos> records);

}  // namespace tarnex
