/*
 * Turns a list of words into a parsed command or into a finished text with an exit status, and
 * lays out the help and usage texts. `parseCommandLine` settles what stands before the command: a
 * help request, a stray option or the command word, whose index it hands to `parseCommand` with
 * the position of the next argument. That function walks the remaining words once, left to right,
 * and stops at the first error or help request, so the earlier word decides. Errors are built by
 * `usageError`, with suggestions from `closeMatches`. The layout code measures columns in code
 * points, not bytes.
 */
#include "support/CommandLine.hpp"

#include <algorithm>
#include <utility>

#include "support/Utf8.hpp"

namespace tarnex {

namespace {

constexpr std::size_t helpWidth = 80;
// Help lines: an item at column 3, its help text at column 27 (below the item when it is longer).
constexpr std::size_t itemIndent = 2;
// Counted from 0: 26 columns stand before a help text, which leaves 80 - 26 = 54 for the text
// itself.
constexpr std::size_t helpColumn = 26;

// Part of no command's own list: the parser tests for it before it searches the declared options,
// and the help texts and the candidates for close matches add it separately.
const OptionSpec helpOption{"help", 'h', "", "Show this help text"};

// ---- Layout ----

// `lines` joined, each behind `indent` spaces (the first behind `firstPrefix` instead) and ended by
// a line end.
std::string indentLines(const std::vector<std::string>& lines, std::string_view firstPrefix, std::size_t indent) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += i == 0 ? std::string(firstPrefix) : std::string(indent, ' ');
    out += lines[i];
    out += '\n';
  }
  return out;
}

// One help entry: the item at column 3, its help text wrapped at column 27.
std::string helpEntry(const std::string& item, const std::string& help) {
  std::string prefix = std::string(itemIndent, ' ') + item;
  std::vector<std::string> lines = wrapWords(help, helpWidth - helpColumn);
  // An item without help text still gets its line, without padding.
  if (lines.empty()) return prefix + '\n';
  std::size_t itemWidth = codePointCount(prefix);
  // At least one space must separate the item from its text. "  -o,--output-dir DIR" is 21 columns
  // wide and gets 5 spaces; a prefix of 26 or more stands on its own line, which also keeps the
  // unsigned subtraction below from wrapping around.
  if (itemWidth + 1 > helpColumn) return prefix + '\n' + indentLines(lines, std::string(helpColumn, ' '), helpColumn);
  return indentLines(lines, prefix + std::string(helpColumn - itemWidth, ' '), helpColumn);
}

// "-o,--output-dir DIR", as the option list shows an option.
std::string optionItem(const OptionSpec& option) {
  std::string item;
  if (option.shortName != '\0') item = std::string("-") + option.shortName;
  if (!option.longName.empty()) item += (item.empty() ? "--" : ",--") + option.longName;
  if (!option.isSwitch()) item += ' ' + option.valueName;
  return item;
}

// "[-o|--output-dir DIR]", as the usage line shows an option.
std::string usageItem(const OptionSpec& option) {
  std::string names;
  if (option.shortName != '\0') names = std::string("-") + option.shortName;
  if (!option.longName.empty()) names += (names.empty() ? "--" : "|--") + option.longName;
  if (!option.isSwitch()) names += ' ' + option.valueName;
  return '[' + names + ']';
}

// "Usage: " + `head` + the items, wrapped at 80 columns with continuation lines under the first item.
std::string usageLine(const std::string& head, const std::vector<std::string>& items) {
  std::string prefix = "Usage: " + head + ' ';
  // Continuation lines start where the first item does: after "Usage: tool build " that is 18
  // columns in.
  std::size_t indent = codePointCount(prefix);
  std::vector<std::string> lines;
  std::string line;
  for (const std::string& item : items) {
    // The width the line would have with this item; the joining space counts only when something
    // precedes it.
    std::size_t width = codePointCount(line) + (line.empty() ? 0 : 1) + codePointCount(item);
    // An empty line is never closed here, so an item too wide for the page is placed as it is,
    // with no blank line before it.
    if (!line.empty() && indent + width > helpWidth) {
      lines.push_back(std::move(line));
      // A moved-from string has an unspecified value, and the tests for an empty line below need a
      // definite one.
      line.clear();
    }
    line += (line.empty() ? "" : " ") + item;
  }
  // Without items the head ends the line directly, leaving no trailing space.
  if (lines.empty() && line.empty()) return "Usage: " + head + '\n';
  lines.push_back(std::move(line));
  return indentLines(lines, prefix, indent);
}

// COMMAND is passed as a plain item and so shows without the brackets that mark the optional items
// of a command.
std::string programUsage(std::string_view programName) { return usageLine(std::string(programName), {"COMMAND"}); }

// Options keep their declaration order and the argument comes last; the help option is not listed
// here.
std::string commandUsage(std::string_view programName, const CommandSpec& command) {
  std::vector<std::string> items;
  for (const OptionSpec& option : command.options) items.push_back(usageItem(option));
  if (command.argument) items.push_back('[' + command.argument->valueName + ']');
  return usageLine(std::string(programName) + ' ' + command.name, items);
}

// The description paragraph, indented by two and wrapped.
std::string descriptionBlock(const std::string& description) {
  std::vector<std::string> lines = wrapWords(description, helpWidth - itemIndent);
  // The leading line end makes the blank line after the usage line; a description without words
  // adds neither.
  return lines.empty() ? "" : '\n' + indentLines(lines, "  ", itemIndent);
}

// ---- Usage errors ----

// The error text: the message, the close matches if any, then the usage of its level.
CommandLineExit usageError(const ProgramSpec& spec, const std::string& message, const std::vector<std::string>& matches,
                           const std::string& usage) {
  std::string text = message + "\n\n";
  if (!matches.empty()) {
    text += matches.size() == 1 ? "Did you mean this?\n" : "Did you mean one of these?\n";
    for (const std::string& match : matches) text += "    " + match + '\n';
    text += '\n';
  }
  text += usage;
  return {std::move(text), true, spec.failureStatus};
}

// Quotes `word` as given, so callers first cut it down to the part they reject.
CommandLineExit invalidOption(const ProgramSpec& spec, std::string_view word, const std::vector<std::string>& known,
                              const std::string& usage) {
  return usageError(spec, "Invalid option `" + std::string(word) + "'", closeMatches(word, known), usage);
}

CommandLineExit invalidArgument(const ProgramSpec& spec, std::string_view word, const std::vector<std::string>& known,
                                const std::string& usage) {
  return usageError(spec, "Invalid argument `" + std::string(word) + "'", closeMatches(word, known), usage);
}

// `written` is the long option as typed, or "-x" rebuilt for a letter that ended a run of short
// options.
CommandLineExit missingValue(const ProgramSpec& spec, std::string_view written, const std::string& usage) {
  return usageError(spec, "The option `" + std::string(written) + "` expects an argument.", {}, usage);
}

// ---- Parsing ----

// The option words valid for a command: "--name" and "-x" of each option and of the help option.
std::vector<std::string> optionWords(const std::vector<OptionSpec>& options, bool longNames) {
  std::vector<std::string> words;
  // Each call collects one form only, chosen by `longNames`, so a mistyped long option is compared
  // with long names and a short one with letters.
  auto add = [&](const OptionSpec& option) {
    if (longNames && !option.longName.empty()) words.push_back("--" + option.longName);
    if (!longNames && option.shortName != '\0') words.push_back(std::string("-") + option.shortName);
  };
  for (const OptionSpec& option : options) add(option);
  add(helpOption);
  return words;
}

// Reads the arguments after the command word at `args[first]`.
CommandLineResult parseCommand(const ProgramSpec& spec, std::string_view programName, std::size_t index,
                               const std::vector<std::string>& args, std::size_t first) {
  // The index is not checked here; it must come from a search of `spec.commands`, as in
  // `parseCommandLine`.
  const CommandSpec& command = spec.commands[index];
  const std::string usage = commandUsage(programName, command);
  // One empty slot per declared option, so an option's position in the declaration is also its
  // position in the result.
  ParsedCommand parsed{index, std::vector<std::optional<std::string>>(command.options.size()), std::nullopt};
  auto help = [&] { return CommandLineExit{commandHelp(spec, programName, index), false, 0}; };
  bool optionsEnded = false;
  for (std::size_t at = first; at < args.size(); ++at) {
    const std::string& word = args[at];
    // The order of these tests matters: after "--" every word is positional, even a second "--",
    // and a lone "-" is positional at any time.
    if (optionsEnded || word == "-" || !word.starts_with('-')) {
      // Refuses a positional word when the command takes none or already has one.
      if (!command.argument || parsed.argument) return invalidArgument(spec, word, {}, usage);
      parsed.argument = word;
    } else if (word == "--") {
      optionsEnded = true;
    } else if (word.starts_with("--")) {
      std::size_t equals = word.find('=');
      // For "--name=value" the sign is at 6, so the name is the 4 characters from 2 on; without a
      // sign the name runs to the end.
      std::string_view name = std::string_view(word).substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      if (name == helpOption.longName && equals == std::string::npos) return help();
      auto option = std::find_if(command.options.begin(), command.options.end(),
                                 [&](const OptionSpec& o) { return !o.longName.empty() && o.longName == name; });
      // A switch takes no value, so "--name=value" for a switch is rejected like an unknown name.
      if (option == command.options.end() || (option->isSwitch() && equals != std::string::npos)) {
        return usageError(spec, "Invalid option `" + word + "'",
                          closeMatches(word.substr(0, equals), optionWords(command.options, true)), usage);
      }
      std::optional<std::string>& value = parsed.options[option - command.options.begin()];
      if (option->isSwitch()) {
        value = "";
      } else if (equals != std::string::npos) {
        value = word.substr(equals + 1);
      } else if (at + 1 < args.size()) {
        // The next word is taken whatever it looks like, even "--help" or "--"; advancing `at`
        // keeps it from being read again as an option.
        value = args[++at];
      } else {
        return missingValue(spec, word, usage);
      }
    } else {
      // A run of short options: switches, then at most one option taking the rest or the next word.
      for (std::size_t pos = 1; pos < word.size(); ++pos) {
        char letter = word[pos];
        // Tested letter by letter, so "-ah" shows the help if `a` is a switch; if `a` takes a
        // value, "h" is that value.
        if (letter == helpOption.shortName) return help();
        auto option = std::find_if(command.options.begin(), command.options.end(),
                                   [&](const OptionSpec& o) { return o.shortName != '\0' && o.shortName == letter; });
        if (option == command.options.end()) {
          // The loop steps by bytes, but the message must quote a whole character, so decoding
          // finds where the one at `pos` ends.
          std::size_t next = pos;
          decodeUtf8(word, next);
          return invalidOption(spec, "-" + word.substr(pos, next - pos), optionWords(command.options, false), usage);
        }
        std::optional<std::string>& value = parsed.options[option - command.options.begin()];
        if (option->isSwitch()) {
          value = "";
        } else if (pos + 1 < word.size()) {
          // With switches `a` and `b` and a value option `o`, "-abofile" sets both switches and
          // gives `o` the text "file". The rest is used up, so the run ends here.
          value = word.substr(pos + 1);
          break;
        } else if (at + 1 < args.size()) {
          value = args[++at];
        } else {
          return missingValue(spec, std::string("-") + letter, usage);
        }
      }
    }
  }
  return parsed;
}

// The optimal-string-alignment distance of `a` and `b`, code unit by code unit, capped at `cap` + 1.
std::size_t editDistance(std::string_view a, std::string_view b, std::size_t cap) {
  // Each edit changes the length by at most one, so a length difference above `cap` already
  // settles the answer without building the table.
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > cap) return cap + 1;
  // `d[i][j]` is the distance between the first `i` units of `a` and the first `j` of `b`; row and
  // column 0 stand for pure deletion and insertion.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Two swapped neighbours cost one edit instead of two substitutions: "biuld" is at distance
      // 1 from "build".
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return std::min(d[a.size()][b.size()], cap + 1);
}

// A word made only of dashes gives an empty view, for which `closeMatches` suggests nothing.
std::string_view withoutDashes(std::string_view word) {
  std::size_t dashes = word.find_first_not_of('-');
  return dashes == std::string_view::npos ? std::string_view() : word.substr(dashes);
}

}  // namespace

// ---- Entry points ----

CommandLineResult parseCommandLine(const ProgramSpec& spec, std::string_view programName,
                                   const std::vector<std::string>& args) {
  const std::string usage = programUsage(programName);
  std::vector<std::string> commandNames;
  for (const CommandSpec& command : spec.commands) commandNames.push_back(command.name);
  std::size_t at = 0;
  if (!args.empty()) {
    const std::string& word = args[0];
    if (word == "--help" || word == "-h") return CommandLineExit{programHelp(spec, programName), false, 0};
    if (word == "--") {
      // A "--" before the command is skipped; it does not end the options of the command that
      // follows.
      at = 1;
    } else if (word.starts_with('-') && word != "-") {
      bool isLong = word.starts_with("--");
      std::size_t end = 1;
      decodeUtf8(word, end);
      // A long option is quoted up to its "=", a short one as the dash and its first character, so
      // "-xyz" is reported as "-x".
      return invalidOption(spec, word.substr(0, isLong ? word.find('=') : end), optionWords({}, isLong), usage);
    }
  }
  if (at < args.size()) {
    auto command = std::find(commandNames.begin(), commandNames.end(), args[at]);
    if (command == commandNames.end()) return invalidArgument(spec, args[at], commandNames, usage);
    // `commandNames` runs parallel to `spec.commands`, so the position found is the command's
    // index; the first of two equal names wins.
    return parseCommand(spec, programName, command - commandNames.begin(), args, at + 1);
  }
  // Reached with no arguments at all or with "--" alone.
  return usageError(spec, "Missing: COMMAND", {}, usage);
}

std::string programHelp(const ProgramSpec& spec, std::string_view programName) {
  std::string text = programUsage(programName) + descriptionBlock(spec.description);
  text += "\nAvailable options:\n" + helpEntry(optionItem(helpOption), helpOption.help);
  if (!spec.commands.empty()) {
    text += "\nAvailable commands:\n";
    for (const CommandSpec& command : spec.commands) text += helpEntry(command.name, command.description);
  }
  return text;
}

// An index out of range throws `std::out_of_range`. The argument is listed among the options,
// before the help option.
std::string commandHelp(const ProgramSpec& spec, std::string_view programName, std::size_t command) {
  const CommandSpec& chosen = spec.commands.at(command);
  std::string text = commandUsage(programName, chosen) + descriptionBlock(chosen.description);
  text += "\nAvailable options:\n";
  for (const OptionSpec& option : chosen.options) text += helpEntry(optionItem(option), option.help);
  if (chosen.argument) text += helpEntry(chosen.argument->valueName, chosen.argument->help);
  text += helpEntry(optionItem(helpOption), helpOption.help);
  return text;
}

std::vector<std::string> closeMatches(std::string_view word, const std::vector<std::string>& candidates) {
  constexpr std::size_t maxEdits = 2;
  std::string_view bare = withoutDashes(word);
  std::vector<std::string> matches;
  if (bare.empty()) return matches;
  for (const std::string& candidate : candidates) {
    std::string_view other = withoutDashes(candidate);
    bool begins = other.size() > bare.size() && other.starts_with(bare);
    std::size_t edits = editDistance(bare, other, maxEdits);
    // The second bound keeps short words from matching everything: "x" is one edit from any other
    // single letter, but 1 < 1 fails, so none is suggested.
    if (begins || (edits <= maxEdits && edits < codePointCount(bare))) matches.push_back(candidate);
  }
  return matches;
}

std::vector<std::string> wrapWords(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t lineWidth = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    // Spaces, tabs and line feeds only separate words, so runs of them collapse and line breaks in
    // `text` are not kept.
    std::size_t start = text.find_first_not_of(" \t\n", at);
    if (start == std::string_view::npos) break;
    std::size_t end = text.find_first_of(" \t\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(start, end - start);
    std::size_t wordWidth = codePointCount(word);
    // With width 10, "one two three" breaks before "three", since 7 + 1 + 5 = 13. The test for an
    // empty line lets an overlong word stand alone.
    if (!line.empty() && lineWidth + 1 + wordWidth > width) {
      lines.push_back(std::move(line));
      line.clear();
      lineWidth = 0;
    }
    if (!line.empty()) {
      line += ' ';
      ++lineWidth;
    }
    line += word;
    lineWidth += wordWidth;
    at = end;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace tarnex
