#include "driver/Backend.hpp"

#include <utility>

#include "codegen/CodeGen.hpp"
#include "script/Optimizer.hpp"
#include "script/Script.hpp"

namespace tarnex {

// Each stage's input goes as soon as the stage is done with it: the contracts once lowered, the
// items once expanded.
std::vector<OpCodePos> generateCode(CheckedContracts contracts, bool debug) {
  std::vector<IRItem> items = lowerProgram(std::exchange(contracts, CheckedContracts()), debug);
  std::vector<OpCodePos> records = generateScript(std::exchange(items, std::vector<IRItem>()));
  return debug ? records : optimize(std::move(records));
}

}  // namespace tarnex
