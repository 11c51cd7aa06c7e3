// Test helper: a serial wire at one speed and framing, heard by a receiver
// set to another, modelled bit by bit as a UART samples it (mid-bit after
// the start edge, only the first stop bit checked, a byte with a parity or
// framing error dropped). Time is virtual: each Read moves it on by its
// timeout, so a settings search over it runs in no time.
#pragma once

#include <vector>

#include "modbus/listen/byte_source.h"
#include "modbus/listen/testing/line_script.h"

namespace modbus::listen::testing {

class UartWire : public ByteSource {
 public:
  // |wire|: bytes with the time each ends, sent at |sent|.
  UartWire(std::vector<WireByte> wire, ReceiverSettings sent);

  Outcome Configure(const ReceiverSettings& settings) override;
  Outcome Read(int timeout_ms, Bytes* out) override;
  uint64_t line_errors() const override { return line_errors_; }
  int64_t now_us() const { return now_us_; }

 private:
  std::vector<WireByte> wire_;
  ReceiverSettings sent_;
  std::vector<WireByte> heard_;  // as the receiver gets them from now on
  size_t next_ = 0;
  uint64_t line_errors_ = 0;
  int64_t now_us_ = 0;
};

// What a receiver at |heard| makes of |wire| sent at |sent|, from |from_us|
// to |until_us|; bytes with a parity or framing error are marked.
std::vector<WireByte> Resample(const std::vector<WireByte>& wire, const ReceiverSettings& sent,
                               const ReceiverSettings& heard, int64_t from_us, int64_t until_us);

}  // namespace modbus::listen::testing
