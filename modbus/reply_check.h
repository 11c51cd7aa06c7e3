// Finds, in the bytes a serial line delivered after a request, the frame
// that answers it, and tells apart what else may come first: the request's
// own bytes read back (a two-wire converter's echo), a whole frame that
// answers something else (another slave's late reply in a scan, or another
// request's reply), and bytes that belong to no frame (noise). A reply is
// only taken when its slave address, function, length (the byte count a
// read asked for, or the address and count a write sent) and CRC all fit
// the request. Whether it came in time is the exchange's part (rtu_exchange.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "modbus/frame_bytes.h"

namespace modbus {

enum class FrameKind {
  kIncomplete,  // nothing whole yet
  kReply,       // the answer the request asked for
  kException,   // the request's slave refusing its function
  kEcho,        // the request's own bytes
  kOther,       // a whole frame that is not the answer (|slave| says whose)
};

struct FoundFrame {
  FrameKind kind = FrameKind::kIncomplete;
  size_t offset = 0;  // bytes before the frame that belong to none
  size_t length = 0;
  int slave = 0;
  int exception_code = 0;
};

// The first whole frame in |data|, searched from its start; bytes before it
// that cannot begin one are left to |offset|. |request_frame|: the request
// as sent. A single-register write's reply repeats its request byte for
// byte; |echo_expected| makes the first copy count as the echo.
FoundFrame NextFrame(const FrameRequest& request, const Bytes& request_frame, bool echo_expected,
                     const uint8_t* data, size_t size);

}  // namespace modbus
