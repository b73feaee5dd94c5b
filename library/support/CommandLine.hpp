#pragma once
// A command-line parser for programs made of sub-commands. The program describes itself as data (its
// commands, each with long and short options, switches and at most one optional positional
// argument, and the help texts); `parseCommandLine` turns the arguments into the chosen command with
// its values, or into what to print instead: the generated help (standard output, status 0) or a
// usage error with the usage line (standard error, the program's failure status). It never prints
// or exits itself.
//
// Rules: long options are written in full ("--name" or "--name=value"), short ones as "-x", "-xVALUE"
// or bundled switches ("-ab"); options and the argument may come in any order; "--" ends the options;
// "-h" and "--help" show the help of the level they stand at. Help is laid out for 80 columns, each
// help text a paragraph wrapped between words. An unknown word comes with the close matches among
// the words that were valid there ("Did you mean this?").

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarnex {

// One option: a long name ("output-dir" for "--output-dir"), a short letter, or both; a value name
// ("DIR") when it takes a value, none for a switch.
struct OptionSpec {
  std::string longName;
  char shortName = '\0';
  std::string valueName;
  std::string help;

  bool isSwitch() const { return valueName.empty(); }
};

// The optional positional argument of a command.
struct ArgumentSpec {
  std::string valueName;
  std::string help;
};

// One sub-command: its word, the description its help shows, its options in the order of the usage
// line and the help, and its argument if it takes one.
struct CommandSpec {
  std::string name;
  std::string description;
  std::vector<OptionSpec> options;
  std::optional<ArgumentSpec> argument;
};

// The whole command line: the description under the top-level usage line and the commands in the
// order the help lists them.
struct ProgramSpec {
  std::string description;
  std::vector<CommandSpec> commands;
  int failureStatus = 1;
};

// A parsed command line: the index of the command, per option (in declaration order) its value when
// it was given (the empty text for a switch; the last one wins when repeated), and the argument.
struct ParsedCommand {
  std::size_t command = 0;
  std::vector<std::optional<std::string>> options;
  std::optional<std::string> argument;

  bool has(std::size_t option) const { return options.at(option).has_value(); }
};

// What to do instead of running a command: print `text` and end with `status`.
struct CommandLineExit {
  std::string text;
  bool toStandardError = false;
  int status = 0;
};

using CommandLineResult = std::variant<ParsedCommand, CommandLineExit>;

// Parses `args` (without the program name) against `spec`; `programName` is shown in usage lines.
CommandLineResult parseCommandLine(const ProgramSpec& spec, std::string_view programName,
                                   const std::vector<std::string>& args);

// The help of the top level, and of the command at `command`; each ends with a line end.
std::string programHelp(const ProgramSpec& spec, std::string_view programName);
std::string commandHelp(const ProgramSpec& spec, std::string_view programName, std::size_t command);

// The candidates close to `word`, in their given order: those it begins, and those within two edits
// (insertion, deletion, substitution, swap of neighbours) but fewer edits than `word` has letters;
// leading dashes are not counted.
std::vector<std::string> closeMatches(std::string_view word, const std::vector<std::string>& candidates);

// The words of `text` in lines of at most `width` columns (a longer word stands alone); none for
// a text without words.
std::vector<std::string> wrapWords(std::string_view text, std::size_t width);

}  // namespace tarnex
