// Programs a test starts beside itself: spawned with a port as input, and
// waited for.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace modbus::testing {

// Runs |argv| with standard input read from |input| (empty: inherited);
// returns its pid.
inline pid_t Spawn(const std::vector<std::string>& args, const std::string& input = "") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!input.empty())
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDWR | O_NOCTTY, 0);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // Until the child runs the program: before that it bears our own name
  // (the kernel keeps 15 characters of it).
  const std::string comm_path = "/proc/" + std::to_string(pid) + "/comm";
  for (int i = 0; pid > 0 && i < 300; ++i) {
    std::ifstream file(comm_path);
    std::string comm;
    std::getline(file, comm);
    if (comm == args[0].substr(args[0].rfind('/') + 1).substr(0, 15)) break;
    usleep(10000);
  }
  return pid;
}

inline int WaitFor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace modbus::testing
