/*
 * Runs lists of arguments through parseCommandLine and compares each result with a table row, then
 * checks the text that usageLines builds for several program names. Both functions are called
 * directly, so no process is started and no output is captured. The arguments are passed without
 * the program name, which only usageLines receives.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace whichimage {
namespace {

using Outcome = CommandLine::Outcome;

// The outcome decides how the last field is read: as the mount point for Run, as the error message
// for Failed. For HelpRequested it is not compared, so those rows leave it empty.
struct ParseCase {
  std::vector<std::string_view> arguments;
  Outcome outcome;
  std::string mountPointOrMessage;
};

TEST(CommandLineTest, ParsesEverySpellingAndFailure) {
  // An argument after a bare -n is its value whatever it looks like, so {"-n", "-h"} runs with
  // mount point "-h" instead of asking for help. In "-n=A=B" only the first equals sign separates,
  // leaving "A=B".
  const ParseCase cases[] = {
      {{}, Outcome::Run, ""},
      {{"-n", "/Volumes/A"}, Outcome::Run, "/Volumes/A"},
      {{"-n=/Volumes/A"}, Outcome::Run, "/Volumes/A"},
      {{"--n", "/Volumes/A"}, Outcome::Run, "/Volumes/A"},
      {{"--n=/Volumes/A"}, Outcome::Run, "/Volumes/A"},
      {{"-n="}, Outcome::Run, ""},
      {{"-n", ""}, Outcome::Run, ""},
      {{"-n", "A", "-n", "B"}, Outcome::Run, "B"},
      {{"-n=A=B"}, Outcome::Run, "A=B"},
      {{"-n", "-h"}, Outcome::Run, "-h"},
      {{"-n", "--"}, Outcome::Run, "--"},
      {{"-n", " /Volumes/A/ "}, Outcome::Run, " /Volumes/A/ "},
      // The first argument that is not an option ends parsing.
      {{"P", "-n", "M"}, Outcome::Run, ""},
      {{"-", "-n", "M"}, Outcome::Run, ""},
      {{"--", "-n", "M"}, Outcome::Run, ""},
      {{"", "-n", "M"}, Outcome::Run, ""},
      {{"-n", "M", "extra", "-x"}, Outcome::Run, "M"},
      {{"-n", "M", "--", "-x"}, Outcome::Run, "M"},
      // Help requests, also after a parsed -n.
      {{"-h"}, Outcome::HelpRequested, ""},
      {{"--h"}, Outcome::HelpRequested, ""},
      {{"-help"}, Outcome::HelpRequested, ""},
      {{"--help"}, Outcome::HelpRequested, ""},
      {{"-help=1"}, Outcome::HelpRequested, ""},
      {{"-n", "M", "-h"}, Outcome::HelpRequested, ""},
      // Errors: the first one ends parsing.
      {{"-n"}, Outcome::Failed, "flag needs an argument: -n"},
      {{"--n"}, Outcome::Failed, "flag needs an argument: -n"},
      {{"-x"}, Outcome::Failed, "flag provided but not defined: -x"},
      {{"--x=1"}, Outcome::Failed, "flag provided but not defined: -x"},
      {{"-N", "M"}, Outcome::Failed, "flag provided but not defined: -N"},
      {{"-nM"}, Outcome::Failed, "flag provided but not defined: -nM"},
      {{"-H"}, Outcome::Failed, "flag provided but not defined: -H"},
      {{"-n", "M", "-x"}, Outcome::Failed, "flag provided but not defined: -x"},
      {{"---n"}, Outcome::Failed, "bad flag syntax: ---n"},
      {{"-=M"}, Outcome::Failed, "bad flag syntax: -=M"},
      {{"--=M"}, Outcome::Failed, "bad flag syntax: --=M"},
      {{"-x", "-h"}, Outcome::Failed, "flag provided but not defined: -x"},
  };
  for (const ParseCase& c : cases) {
    std::string description;
    // Brackets keep empty arguments visible in a failure message: {"-n", ""} becomes "[-n][]".
    for (std::string_view argument : c.arguments) description += "[" + std::string(argument) + "]";
    CommandLine parsed = parseCommandLine(c.arguments);
    EXPECT_EQ(parsed.outcome, c.outcome) << description;
    if (c.outcome == Outcome::Run) {
      EXPECT_EQ(parsed.mountPoint, c.mountPointOrMessage) << description;
    }
    // An undefined flag is reported with one dash and without its value, so "--x=1" gives "-x",
    // while bad syntax repeats the argument whole.
    if (c.outcome == Outcome::Failed) {
      EXPECT_EQ(parsed.errorMessage, c.mountPointOrMessage) << description;
    }
  }
}

TEST(CommandLineTest, UsageTextNamesTheProgramByteForByte) {
  EXPECT_EQ(usageLines("whichimage"),
            (std::vector<std::string>{"Usage of whichimage:", "  -n string", "    \t"}));
  EXPECT_EQ(usageLines("")[0], "Usage of :");
  // The byte 0xff is never valid UTF-8, so this fails if the name is escaped or replaced.
  EXPECT_EQ(usageLines("/usr/local/bin/which image\xff")[0],
            "Usage of /usr/local/bin/which image\xff:");
}

}  // namespace
}  // namespace whichimage
