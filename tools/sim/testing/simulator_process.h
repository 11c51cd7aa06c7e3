// Test fixture: runs tolvastra-sim as a child process and talks to it over its
// control input. Link tolvastra_sim_testing and add_dependencies(<test>
// tolvastra-sim) so the binary is built before the test runs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace sim::testing {

class SimulatorProcess {
 public:
  SimulatorProcess() = default;
  ~SimulatorProcess();
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;

  // Spawns the simulator with |args| and waits (up to 20 s) for "ready".
  // False with |error| set when it could not start.
  bool Start(const std::vector<std::string>& args, std::string* error = nullptr);
  // Ends the simulator (end of input, then SIGKILL after 5 s) and reaps it.
  void Stop();

  // Slave pty path ("" with --no-serial); after "replug" the new one.
  const std::string& serial_path() const { return serial_path_; }
  // TCP port on 127.0.0.1 (0 with --no-tcp).
  int tcp_port() const { return tcp_port_; }
  bool running() const { return pid_ > 0; }
  // The simulator's process id, -1 when not running.
  pid_t pid() const { return pid_; }

  // Sends one control line and returns its one-line answer, "" when the
  // simulator did not answer within 10 s.
  std::string Command(const std::string& line);

 private:
  bool ReadLine(std::string* line, int timeout_ms);

  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string pending_;
  std::string serial_path_;
  int tcp_port_ = 0;
};

// Path of the tolvastra-sim binary: $TOLVASTRA_BUILD_DIR/tools/tolvastra-sim,
// else looked up from the test executable's folder upwards.
std::string SimulatorBinary();

}  // namespace sim::testing
