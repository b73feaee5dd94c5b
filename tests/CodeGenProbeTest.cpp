#include "CodeGenTestSupport.hpp"
#include <cstdlib>
#include <fstream>
#include <sstream>
namespace tarnex {
TEST(Probe, Print) {
  const char* file = std::getenv("PROBE");
  if (!file) GTEST_SKIP();
  std::ifstream in(file);
  std::stringstream ss; ss << in.rdbuf();
  std::string src = ss.str();
  std::cout << "OPT: " << script(src) << "\n";
  if (std::getenv("DEBUG")) {
    for (const OpCodePos& r : generateCode(checkedClean(src), true))
      std::cout << showOpCode(r.opcode) << "  " << rangeText(r.pos) << (r.pos.srcFunc ? " #" + r.pos.srcFunc->first + (r.pos.srcFunc->second?":0":":1") : "") << "  [" << stackText(r.stack) << "]\n";
  }
}
}
