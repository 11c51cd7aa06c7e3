// The simulator process: one poll loop over the pseudo-terminal, the TCP
// listener and its connections, and the control input; replies that must wait
// (wire timing, late faults) are queued with their due time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/sim/bus.h"
#include "tools/sim/options.h"
#include "tools/sim/pty_port.h"
#include "tools/sim/rtu_assembler.h"

namespace sim {

class Simulator {
 public:
  Simulator(const SimOptions& options, std::unique_ptr<Bus> bus);
  ~Simulator();

  // Opens the pty and the TCP port and prints the start lines.
  bool Start(std::string* error);
  // Serves until "quit", end of the control input or a termination signal.
  int Run();

 private:
  struct Connection {
    int fd = -1;
    int id = 0;
    std::vector<uint8_t> buffer;
    Clock::time_point last_request;
  };
  struct Pending {
    Clock::time_point due;
    int connection = 0;  // 0: the serial line
    std::vector<uint8_t> bytes;
    SimDevice* device = nullptr;
  };

  bool OpenTcp(std::string* error);
  void ReadSerial(Clock::time_point now);
  void ServeSerialFrames(Clock::time_point now);
  void AcceptTcp();
  // Closes the TCP connections without a request for --tcp-idle seconds, as
  // gateways drop idle clients.
  void CloseIdleConnections(Clock::time_point now);
  Clock::duration IdleLimit() const;
  void ReadTcp(Connection& connection, Clock::time_point now);
  void Schedule(const PlannedReply& reply, int connection, Clock::time_point now);
  void SendDue(Clock::time_point now);
  void Send(const Pending& pending);
  void ReadControl();
  std::string Command(const std::string& line);
  int PollTimeoutMs(Clock::time_point now) const;
  Clock::duration SerialGap() const;

  SimOptions options_;
  std::unique_ptr<Bus> bus_;
  PtyPort pty_;
  RtuAssembler assembler_;
  Clock::time_point serial_quiet_until_{};  // no slave open: look again after this
  // The shortest silence seen between a reply on the serial line and the
  // next bytes the client sent, for checking the client's pacing.
  Clock::time_point last_serial_reply_{};
  std::optional<Clock::duration> shortest_quiet_;
  int listen_fd_ = -1;
  std::vector<Connection> connections_;
  int next_connection_id_ = 1;
  std::vector<Pending> pending_;
  std::string control_buffer_;
  bool quit_ = false;
  bool echo_ = false;  // each request's bytes go back before its reply
};

}  // namespace sim
