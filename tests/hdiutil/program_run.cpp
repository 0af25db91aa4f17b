/*
 * Starts a program with posix_spawn, waits for it and collects its exit status and output. Output
 * goes through files rather than pipes, so a program that writes a lot cannot block while the
 * parent is waiting, and the files are read only after it has ended.
 */
#include "program_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace whichimage::hdiutil {

namespace {

// Without an equals sign find gives npos, and the whole text is the name.
std::string nameOf(const std::string& variable) { return variable.substr(0, variable.find('=')); }

std::vector<std::string> environmentWith(const std::vector<std::string>& variables) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string variable = *entry;
    // Only inherited variables are dropped here; a given HDIUTIL_ROOT is still added after the
    // loop.
    if (variable.rfind("HDIUTIL_", 0) == 0) continue;
    bool replaced = false;
    for (const std::string& given : variables)
      replaced = replaced || nameOf(given) == nameOf(variable);
    if (!replaced) environment.push_back(variable);
  }
  environment.insert(environment.end(), variables.begin(), variables.end());
  return environment;
}

}  // namespace

// A file that cannot be opened reads as an empty string.
std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& variables, const FakeRoot& scratch,
                      std::string outputPath) {
  const std::string errPath = scratch.path() + "/stderr";
  // Must be settled before outputPath is filled in, since afterwards it is no longer empty.
  const bool captureOutput = outputPath.empty();
  if (captureOutput) outputPath = scratch.path() + "/stdout";

  std::vector<std::string> environment = environmentWith(variables);
  std::vector<std::string> argumentTexts = {program};
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into argumentTexts, which must stay unchanged until the program is spawned;
  // the same holds for environment and envp.
  for (std::string& text : argumentTexts) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& text : environment) envp.push_back(text.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Truncating matters when several runs share one scratch directory: a shorter output would
  // otherwise keep the tail of an earlier one.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  ProgramRun run;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0);
  // The status is still -1 here, which no exit status can equal.
  if (spawned != 0) return run;
  int waitStatus = 0;
  EXPECT_EQ(waitpid(pid, &waitStatus, 0), pid);
  EXPECT_TRUE(WIFEXITED(waitStatus));
  run.status = WEXITSTATUS(waitStatus);
  if (captureOutput) run.out = readWholeFile(outputPath);
  run.err = readWholeFile(errPath);
  return run;
}

}  // namespace whichimage::hdiutil
