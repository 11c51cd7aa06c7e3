// The simulated bus: the starters on the serial line and the TCP units, the
// fault table, and the rules for which device answers a request and how.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/sim/line_settings.h"
#include "tools/sim/options.h"
#include "tools/sim/sim_device.h"

namespace sim {

// A reply to send |delay| after the request arrived. |device| (may be null)
// takes its new communication settings once the reply has gone out.
// |copy_after|: the same bytes go out again that long after the first time.
struct PlannedReply {
  std::vector<uint8_t> bytes;
  Clock::duration delay{};
  SimDevice* device = nullptr;
  std::optional<Clock::duration> copy_after;
};

class Bus {
 public:
  Bus(Clock::duration late_delay, bool wire_timing)
      : late_delay_(late_delay), wire_timing_(wire_timing) {}

  void AddSerialDevice(std::unique_ptr<SimDevice> device);
  void AddTcpUnit(std::unique_ptr<SimDevice> device);
  void AddFault(const FaultSpec& fault) { faults_.push_back(fault); }
  // Removes every fault, or those of one address (0: the TCP-only ones).
  void ClearFaults(std::optional<int> address);

  // One RTU frame (address, PDU, CRC) heard on a line set to |line|. Counts
  // it; frames with a bad CRC, for nobody, or broadcast get no reply.
  std::optional<PlannedReply> ServeRtu(const std::vector<uint8_t>& frame, const LineSettings& line,
                                       Clock::time_point now);
  // One Modbus TCP frame (MBAP header + PDU). Counts it.
  std::optional<PlannedReply> ServeTcp(const std::vector<uint8_t>& adu, Clock::time_point now);

  // A device by its start-up address, else its current address, else the TCP
  // unit of that number; "tcp" is TCP unit 1. Null when none.
  SimDevice* FindDevice(const std::string& token);
  long requests() const { return requests_; }
  const std::vector<std::unique_ptr<SimDevice>>& serial_devices() const { return serial_; }
  const std::vector<std::unique_ptr<SimDevice>>& tcp_units() const { return tcp_; }
  // The TCP unit with id |unit| (1..247; 0 and 255 the first); null when absent.
  SimDevice* TcpUnit(int unit) const;

 private:
  Clock::duration LateDelay(const FaultSpec& fault) const;
  const FaultSpec* MatchFault(int address, bool tcp, const std::vector<uint8_t>& pdu) const;
  // Reply PDU under |fault|, or nullopt for silence.
  std::optional<std::vector<uint8_t>> Answer(SimDevice& device, const FaultSpec* fault,
                                             const std::vector<uint8_t>& pdu,
                                             Clock::time_point now);

  Clock::duration late_delay_;
  bool wire_timing_;
  std::vector<std::unique_ptr<SimDevice>> serial_;
  std::vector<std::unique_ptr<SimDevice>> tcp_;
  std::vector<FaultSpec> faults_;
  long requests_ = 0;
};

}  // namespace sim
