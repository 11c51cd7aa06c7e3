// Where a listener's bytes come from: a serial port opened read-only
// (ListenPort), or in tests a modelled wire.
#pragma once

#include "modbus/frame_bytes.h"
#include "modbus/listen/receiver_settings.h"
#include "modbus/outcome.h"

namespace modbus::listen {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Sets the receiver's speed and framing.
  virtual Outcome Configure(const ReceiverSettings& settings) = 0;
  // Appends what arrives within |timeout_ms| to |out|; nothing is a quiet line.
  // Bytes that came with a parity or framing error are left out and counted.
  virtual Outcome Read(int timeout_ms, Bytes* out) = 0;
  // Bytes with a parity or framing error since the last Configure: at a
  // wrong speed or parity they come at once.
  virtual uint64_t line_errors() const = 0;
};

}  // namespace modbus::listen
