// What a listener finds on a line another master drives: the master's
// requests, the slaves' replies, and runs of bytes that make no frame (a CRC
// error, two talkers at once, noise). Times are the arrival of the chunk that
// held a frame's last byte, in microseconds of a steady clock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modbus/frame_bytes.h"

namespace modbus::listen {

enum class WireKind : uint8_t {
  kRequest,  // the master asking
  kReply,    // a slave answering, normal or exception
  kJunk,     // bytes that make no CRC-valid frame
};

struct WireFrame {
  WireKind kind = WireKind::kJunk;
  Bytes bytes;
  int64_t time_us = 0;
  // Address and function of a frame; of junk, its first two bytes (what it
  // claims to be), 0 when shorter.
  int slave() const { return bytes.empty() ? 0 : bytes[0]; }
  int function() const { return bytes.size() < 2 ? 0 : bytes[1]; }
};

// Length of the request for functions 03, 04, 06 and 16 that would begin at
// |data|; 0 when its first bytes fit none or too few are there to say.
size_t RequestFrameLength(const uint8_t* data, size_t size);

// The request |frame| (CRC-valid) as the reply check reads it; |words| holds
// the written words of 06 and 16 so that a write's reply can be matched.
FrameRequest ParseRequest(const Bytes& frame, std::vector<uint16_t>* words);

}  // namespace modbus::listen
