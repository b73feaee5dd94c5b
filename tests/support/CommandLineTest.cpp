/*
 * Feeds argument lists to the command-line parser and compares the complete outcome, which is
 * either a ParsedCommand or a CommandLineExit carrying text, status and stream. The table-driven
 * tests go through parse(), which fixes the sample spec and the program name, and check which
 * alternative came back before reading its fields. The last two tests call the help renderers,
 * closeMatches and wrapWords directly with inputs of their own. Expected texts are spelled out
 * almost everywhere, so a change in wording or layout shows up here.
 */
#include "support/CommandLine.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnex {
namespace {

// A small program of two commands: `copy` with a value option, two switches and an optional argument.
const ProgramSpec& sampleSpec() {
  // Order matters: the tests address commands and options by position, so `copy` is 0 and `status`
  // is 1, and within `copy` target is 0, force 1 and verbose 2. An empty value name makes an
  // option a switch, and '\0' leaves it without a short form. The closing 3 is the status that
  // usage errors are expected to exit with.
  static const ProgramSpec spec{
      "Copies things about",
      {
          {"copy",
           "Copy SOURCE somewhere",
           {
               {"target", 't', "DIR", "Where the copy goes"},
               {"force", 'f', "", "Overwrite what is there"},
               {"verbose", '\0', "", "Say what happens"},
           },
           ArgumentSpec{"SOURCE", "What to copy"}},
          {"status", "Show the status", {}, std::nullopt},
      },
      3};
  return spec;
}

CommandLineResult parse(const std::vector<std::string>& args) { return parseCommandLine(sampleSpec(), "prog", args); }

TEST(CommandLineTest, ReadsOptionsSwitchesAndTheArgumentInAnyOrder) {
  struct Row {
    std::vector<std::string> args;
    // Kept optional so that an option never given (nullopt) stays distinct from one given an empty
    // value (""), as in the `-t ""` row.
    std::optional<std::string> target;
    bool force;
    bool verbose;
    std::optional<std::string> argument;
  };
  // A repeated option keeps its last value, so `--target x --target=y` gives "y". A short option
  // takes the rest of its word or else the next word: `-tout` gives "out", and `-ft dir` sets
  // force and then reads "dir". The next word is taken even if it looks like an option, hence
  // "--force" as a target. After `--` the word `-f` is the argument, and a lone `-` is an argument
  // too.
  const std::vector<Row> rows{
      {{"copy"}, std::nullopt, false, false, std::nullopt},
      {{"copy", "a.txt", "-t", "out", "--force"}, "out", true, false, "a.txt"},
      {{"copy", "--target", "x", "--target=y"}, "y", false, false, std::nullopt},
      {{"copy", "-tout"}, "out", false, false, std::nullopt},
      {{"copy", "-ft", "dir"}, "dir", true, false, std::nullopt},
      {{"copy", "-t", ""}, "", false, false, std::nullopt},
      {{"copy", "-t", "--force"}, "--force", false, false, std::nullopt},
      {{"copy", "--verbose", "--", "-f"}, std::nullopt, false, true, "-f"},
      {{"copy", "-"}, std::nullopt, false, false, "-"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    CommandLineResult result = parse(row.args);
    // Must be an ASSERT: std::get on the wrong alternative would throw instead of reporting this
    // row.
    ASSERT_TRUE(std::holds_alternative<ParsedCommand>(result));
    const ParsedCommand& parsed = std::get<ParsedCommand>(result);
    EXPECT_EQ(parsed.command, 0u);
    EXPECT_EQ(parsed.options[0], row.target);
    EXPECT_EQ(parsed.has(1), row.force);
    EXPECT_EQ(parsed.has(2), row.verbose);
    EXPECT_EQ(parsed.argument, row.argument);
  }
  CommandLineResult status = parse({"status"});
  ASSERT_TRUE(std::holds_alternative<ParsedCommand>(status));
  EXPECT_EQ(std::get<ParsedCommand>(status).command, 1u);
}

TEST(CommandLineTest, UsageErrorsGoToStandardErrorWithTheFailureStatusAndTheUsage) {
  // Items follow the order of the spec, and an option without a short form shows its long name
  // alone.
  const std::string copyUsage = "Usage: prog copy [-t|--target DIR] [-f|--force] [--verbose] [SOURCE]\n";
  const std::string topUsage = "Usage: prog COMMAND\n";
  struct Row {
    std::vector<std::string> args;
    std::string text;
  };
  // The usage shown belongs to the level where parsing stopped: `--force` before any command gets
  // the program's usage, while `status --force` gets that of `status`, which has no such option. A
  // switch accepts no value, so `--force=yes` is rejected as a whole word and still brings up
  // `--force` as a suggestion. Missing values are reported under the spelling that was typed, `-t`
  // or `--target`.
  const std::vector<Row> rows{
      {{}, "Missing: COMMAND\n\n" + topUsage},
      {{"cpy"}, "Invalid argument `cpy'\n\nDid you mean this?\n    copy\n\n" + topUsage},
      {{"sta"}, "Invalid argument `sta'\n\nDid you mean this?\n    status\n\n" + topUsage},
      {{"--force"}, "Invalid option `--force'\n\n" + topUsage},
      {{"copy", "a", "b"}, "Invalid argument `b'\n\n" + copyUsage},
      {{"copy", "--targ", "x"}, "Invalid option `--targ'\n\nDid you mean this?\n    --target\n\n" + copyUsage},
      {{"copy", "--forse"}, "Invalid option `--forse'\n\nDid you mean this?\n    --force\n\n" + copyUsage},
      {{"copy", "--force=yes"}, "Invalid option `--force=yes'\n\nDid you mean this?\n    --force\n\n" + copyUsage},
      {{"copy", "-x"}, "Invalid option `-x'\n\n" + copyUsage},
      {{"copy", "-t"}, "The option `-t` expects an argument.\n\n" + copyUsage},
      {{"copy", "--target"}, "The option `--target` expects an argument.\n\n" + copyUsage},
      {{"status", "now"}, "Invalid argument `now'\n\nUsage: prog status\n"},
      {{"status", "--force"}, "Invalid option `--force'\n\nUsage: prog status\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    CommandLineResult result = parse(row.args);
    ASSERT_TRUE(std::holds_alternative<CommandLineExit>(result));
    const CommandLineExit& exit = std::get<CommandLineExit>(result);
    EXPECT_TRUE(exit.toStandardError);
    EXPECT_EQ(exit.status, 3);
    EXPECT_EQ(exit.text, row.text);
  }
}

TEST(CommandLineTest, HelpOfTheLevelItStandsAtWinsOverWhatFollows) {
  const std::string topHelp =
      "Usage: prog COMMAND\n"
      "\n"
      "  Copies things about\n"
      "\n"
      "Available options:\n"
      "  -h,--help               Show this help text\n"
      "\n"
      "Available commands:\n"
      "  copy                    Copy SOURCE somewhere\n"
      "  status                  Show the status\n";
  // Help texts start after 26 columns. The options come in spec order, then the argument, and the
  // built-in help entry comes last.
  const std::string copyHelp =
      "Usage: prog copy [-t|--target DIR] [-f|--force] [--verbose] [SOURCE]\n"
      "\n"
      "  Copy SOURCE somewhere\n"
      "\n"
      "Available options:\n"
      "  -t,--target DIR         Where the copy goes\n"
      "  -f,--force              Overwrite what is there\n"
      "  --verbose               Say what happens\n"
      "  SOURCE                  What to copy\n"
      "  -h,--help               Show this help text\n";
  // `-h copy` stops before the command is read, so it yields the program's help. In the third row
  // `--help` comes before the surplus argument `b`, which would otherwise be an error. `-fh` shows
  // that help also works inside a cluster of short switches. The `status` row takes its
  // expectation from commandHelp itself, so it checks only that the right command is chosen, not
  // the layout.
  const std::vector<std::pair<std::vector<std::string>, std::string>> rows{
      {{"--help"}, topHelp},
      {{"-h", "copy"}, topHelp},
      {{"copy", "--force", "--help", "a", "b"}, copyHelp},
      {{"copy", "-fh"}, copyHelp},
      {{"status", "-h"}, commandHelp(sampleSpec(), "prog", 1)},
  };
  for (const auto& [args, text] : rows) {
    SCOPED_TRACE(::testing::PrintToString(args));
    CommandLineResult result = parse(args);
    ASSERT_TRUE(std::holds_alternative<CommandLineExit>(result));
    const CommandLineExit& exit = std::get<CommandLineExit>(result);
    EXPECT_FALSE(exit.toStandardError);
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.text, text);
  }
  // An error before the help word is reported as such.
  EXPECT_TRUE(std::get<CommandLineExit>(parse({"status", "x", "--help"})).toStandardError);
}

TEST(CommandLineTest, LongItemsAndHelpTextsWrapAtEightyColumns) {
  // The sizes are picked to force each kind of wrap. The usage line reaches 72 columns after
  // `[-c|--c]`, and another 9 for ` [-d|--d]` would make 81. The long option's item takes 38
  // columns, past the 26 where help starts, so its help moves to the next line. There 26 + 52
  // columns end at "cannot", as " fit" would make 82.
  const ProgramSpec spec{
      "A description long enough to need a second line when it is laid out for eighty columns of text.",
      {{"run",
        "Run it",
        {{"a-rather-long-option-name", 'l', "VALUE",
          "Help that goes on for a good while so that it cannot fit on one line of the help"},
         {"b", 'b', "", ""}, {"c", 'c', "", ""}, {"d", 'd', "", ""}, {"e", 'e', "", ""}, {"f", 'f', "", ""},
         {"g", 'g', "", ""}},
        std::nullopt}},
      1};
  const std::string help = commandHelp(spec, "prog", 0);
  EXPECT_EQ(help,
            "Usage: prog run [-l|--a-rather-long-option-name VALUE] [-b|--b] [-c|--c]\n"
            "                [-d|--d] [-e|--e] [-f|--f] [-g|--g]\n"
            "\n"
            "  Run it\n"
            "\n"
            "Available options:\n"
            "  -l,--a-rather-long-option-name VALUE\n"
            "                          Help that goes on for a good while so that it cannot\n"
            "                          fit on one line of the help\n"
            "  -b,--b\n  -c,--c\n  -d,--d\n  -e,--e\n  -f,--f\n  -g,--g\n"
            "  -h,--help               Show this help text\n");
  // Walks the newline-terminated lines; `end - start` is the length without the newline. It counts
  // bytes, which equal columns here because the text is plain ASCII.
  for (std::size_t start = 0, end; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 80u);
  }
  // The first description line, indent included, is exactly 80 columns long, so the limit itself
  // is still allowed.
  EXPECT_TRUE(programHelp(spec, "prog")
                  .starts_with("Usage: prog COMMAND\n\n  A description long enough to need a second line when it is "
                               "laid out for eighty\n  columns of text.\n\n"));
}

TEST(CommandLineTest, CloseMatchesAndWordWrapping) {
  const std::vector<std::string> words{"--asm", "--ast", "--output-dir", "--std", "--help"};
  // Matches come back in the order of the word list, not ranked by closeness: `--ats` yields
  // `--asm` ahead of `--ast`.
  EXPECT_EQ(closeMatches("--as", words), (std::vector<std::string>{"--asm", "--ast"}));
  EXPECT_EQ(closeMatches("--ats", words), (std::vector<std::string>{"--asm", "--ast", "--std"}));
  // A long missing tail does not rule a word out when the typed text is its beginning.
  EXPECT_EQ(closeMatches("--output", words), (std::vector<std::string>{"--output-dir"}));
  EXPECT_EQ(closeMatches("--zzzzzz", words), std::vector<std::string>{});
  // One-letter options differ from each other by a single character, yet none is suggested. The
  // bare `--` below begins every word in the list and still matches nothing.
  EXPECT_EQ(closeMatches("-x", {"-o", "-d"}), std::vector<std::string>{});
  EXPECT_EQ(closeMatches("--", words), std::vector<std::string>{});

  // "one two" fills the width of 7 exactly; runs of blanks collapse and those at the ends vanish.
  EXPECT_EQ(wrapWords("  one two   three ", 7), (std::vector<std::string>{"one two", "three"}));
  // A word wider than the limit is kept whole on a line of its own.
  EXPECT_EQ(wrapWords("averyverylongword x", 5), (std::vector<std::string>{"averyverylongword", "x"}));
  // Width is counted in characters, not bytes: "é é" is 3 wide but takes 5 bytes in UTF-8.
  EXPECT_EQ(wrapWords("é é é", 3), (std::vector<std::string>{"é é", "é"}));
  EXPECT_EQ(wrapWords("   ", 10), std::vector<std::string>{});
}

}  // namespace
}  // namespace tarnex
