/*
 * Prints, for each source in the file that the PROBE environment variable names, the results of
 * script and debugScript, and with DEBUG set also the generated opcodes. Without PROBE the test is
 * skipped.
 */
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
  std::string all = ss.str();
  size_t pos = 0;
  while (pos < all.size()) {
    size_t next = all.find("\n====\n", pos);
    std::string src = all.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    // The separator is 6 characters long; after the last source, pos becomes the full size and
    // ends the loop.
    pos = next == std::string::npos ? all.size() : next + 6;
    std::cout << "----\n" << src << "\nOPT: " << script(src) << "\nDBG: " << debugScript(src) << "\n";
    if (std::getenv("DEBUG")) {
      for (const OpCodePos& r : generateCode(checkedClean(src), true))
        std::cout << "  " << showOpCode(r.opcode) << "  " << rangeText(r.pos) << (r.pos.srcFunc ? " #" + r.pos.srcFunc->first + (r.pos.srcFunc->second?":0":":1") : "") << "  [" << stackText(r.stack) << "]\n";
    }
  }
}
}
