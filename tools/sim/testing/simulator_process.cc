/*
 * Runs the simulator as a child process and exchanges text lines with it over two pipes, tied to
 * its standard input and output. Start finds and spawns the binary, then reads its output up to
 * "ready", keeping the serial path and TCP port announced on the way. Command writes one line and
 * reads one back through ReadLine, which buffers in pending_. Stop also runs from the destructor
 * and at the top of Start, so it has to work when nothing is running.
 */
#include "tools/sim/testing/simulator_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace sim::testing {

namespace {

bool IsExecutable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

}  // namespace

std::string SimulatorBinary() {
  if (const char* build = std::getenv("TOLVASTRA_BUILD_DIR"); build && *build) {
    std::string path = std::string(build) + "/tools/tolvastra-sim";
    if (IsExecutable(path)) return path;
  }
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  std::string dir(self, static_cast<size_t>(n));
  // The first pass drops the executable's own name: /b/tests/t tries /b/tests/tools/tolvastra-sim,
  // then /b/tools/tolvastra-sim, and ends when nothing is left.
  while (dir.size() > 1) {
    dir = dir.substr(0, dir.rfind('/'));
    if (dir.empty()) break;
    std::string path = dir + "/tools/tolvastra-sim";
    if (IsExecutable(path)) return path;
  }
  return "";
}

SimulatorProcess::~SimulatorProcess() { Stop(); }

bool SimulatorProcess::Start(const std::vector<std::string>& args, std::string* error) {
  Stop();
  // A simulator that died must fail the next Command, not kill the test with
  // SIGPIPE.
  struct sigaction current {};
  // Only the default action is replaced, so a handler the test installed stays. The change lasts
  // for the whole process.
  if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
    signal(SIGPIPE, SIG_IGN);
  std::string binary = SimulatorBinary();
  if (binary.empty()) {
    SetError(error, "tolvastra-sim not found (set TOLVASTRA_BUILD_DIR to the build folder)");
    return false;
  }
  int in[2], out[2];
  // Close-on-exec keeps the child from inheriting its own copy of in[1], which would hide the end
  // of input that Stop relies on. The dup2 copies below lose the flag and survive.
  if (pipe2(in, O_CLOEXEC) != 0) return SetError(error, "pipe failed"), false;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]), close(in[1]);
    return SetError(error, "pipe failed"), false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With out[1] still open here, ReadLine would never see end of file after the simulator died.
  close(in[0]);
  close(out[1]);
  to_child_ = in[1];
  from_child_ = out[0];
  if (rc != 0) {
    // posix_spawn leaves the pid unspecified on failure; -1 keeps Stop from waiting on it while it
    // closes our pipe ends.
    pid_ = -1;
    Stop();
    return SetError(error, "cannot start " + binary), false;
  }
  std::string line;
  while (ReadLine(&line, 20000)) {
    if (line.starts_with("serial: "))
      serial_path_ = line.substr(8);
    else if (line.starts_with("tcp: "))
      tcp_port_ = std::atoi(line.substr(line.rfind(':') + 1).c_str());
    else if (line == "ready")
      return true;
  }
  Stop();
  SetError(error, "tolvastra-sim did not start (see its messages on standard error)");
  return false;
}

bool SimulatorProcess::ReadLine(std::string* line, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    // One read may bring several lines or part of one, so the buffer is searched first and the
    // rest is kept for the next call.
    size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      *line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (from_child_ < 0 || left <= 0) return false;
    pollfd pfd{from_child_, POLLIN, 0};
    int ready = poll(&pfd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[512];
    ssize_t n = read(from_child_, buffer, sizeof buffer);
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

std::string SimulatorProcess::Command(const std::string& line) {
  if (to_child_ < 0) return "";
  std::string text = line + "\n";
  if (write(to_child_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return "";
  std::string answer;
  if (!ReadLine(&answer, 10000)) return "";
  if (line == "replug" && answer.starts_with("ok ")) serial_path_ = answer.substr(3);
  return answer;
}

void SimulatorProcess::Stop() {
  if (to_child_ >= 0) close(to_child_);  // end of input: the simulator quits
  to_child_ = -1;
  if (pid_ > 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    // 0 means still running; the pid (now reaped) or -1 ends the loop.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  pid_ = -1;
  // Closed only after the child is gone, so its last output does not hit a broken pipe.
  if (from_child_ >= 0) close(from_child_);
  from_child_ = -1;
  pending_.clear();
  serial_path_.clear();
  tcp_port_ = 0;
}

}  // namespace sim::testing
