// What the RTU exchange needs of its serial line: a clock, reading and
// writing the descriptor, and the modem lines for direction control. Behind
// interfaces so that a test can play the line and its clock, and fake the
// modem lines a pseudo-terminal does not have.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "modbus/frame_bytes.h"

namespace modbus {

class RtuLine {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Wait { kReadable, kTimedOut, kFailed };

  virtual ~RtuLine() = default;
  virtual Clock::time_point Now() = 0;
  // Until bytes can be read, or |until| has passed (at once when it has).
  virtual Wait WaitReadable(Clock::time_point until) = 0;
  // What has arrived, up to |size| bytes: the count, 0 for nothing this
  // time, -1 when the line is gone.
  virtual ssize_t Read(uint8_t* into, size_t size) = 0;
  // All of |bytes|, returning once the driver has handed them on (tcdrain).
  virtual bool Write(const Bytes& bytes) = 0;
  virtual void SleepUntil(Clock::time_point until) = 0;
};

// RTS as the transmitter's enable on a two-wire converter.
class ModemLines {
 public:
  virtual ~ModemLines() = default;
  // False when the line has no RTS to switch.
  virtual bool SetRts(bool up) = 0;
};

// The serial port's descriptor |fd| (not owned) and the steady clock.
class FdLine : public RtuLine {
 public:
  explicit FdLine(int fd) : fd_(fd) {}
  Clock::time_point Now() override { return Clock::now(); }
  Wait WaitReadable(Clock::time_point until) override;
  ssize_t Read(uint8_t* into, size_t size) override;
  bool Write(const Bytes& bytes) override;
  void SleepUntil(Clock::time_point until) override;

 private:
  int fd_;
};

// TIOCMBIS / TIOCMBIC on |fd| (not owned).
class FdModemLines : public ModemLines {
 public:
  explicit FdModemLines(int fd) : fd_(fd) {}
  bool SetRts(bool up) override;

 private:
  int fd_;
};

}  // namespace modbus
