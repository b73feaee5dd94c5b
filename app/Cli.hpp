#pragma once
// The command line of tarnexc: the `Options` a run works from, and `optionsInfo`, the description of
// the two sub-commands, their options and help texts that the generic parser
// (support/CommandLine.hpp) reads. Nothing else in the program looks at the arguments.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/CommandLine.hpp"

namespace tarnex {

// `tarnexc compile`: where and what to write, and the source (standard input when absent).
struct Compile {
  std::string cDest = ".";
  bool cAsm = false;
  bool cAst = false;
  bool cDebug = false;
  bool cRecurse = false;
  bool cStd = false;
  std::optional<std::string> cSource;
};

// `tarnexc version`.
struct Version {};

using Options = std::variant<Compile, Version>;

// The description of the whole command line.
const ProgramSpec& optionsInfo();

// The options of `args` (without the program name), or the help or usage error to print instead;
// `programName` is shown in usage lines.
std::variant<Options, CommandLineExit> parseOptions(std::string_view programName, const std::vector<std::string>& args);

}  // namespace tarnex
