#pragma once
// The back end's entry: checked contracts become the opcode records of one locking script.

#include <vector>

#include "check/Semantic.hpp"
#include "codegen/IR.hpp"

namespace tarnex {

// The script of `contracts`: the lowered items expanded into opcodes, optimised unless `debug`;
// only the debug records hold the tracked stacks. The contracts are let go once lowered, so trees
// that the caller does not hold too are freed before the expansion. Stops the program (a
// `FatalError`) as the lowering and the expansion do.
std::vector<OpCodePos> generateCode(CheckedContracts contracts, bool debug);

}  // namespace tarnex
