// Capture files of a line's frames, in pcapng, the format Wireshark opens.
// Each frame is one packet of link type USER0 (147) holding the RTU frame
// as it went on the wire (address, PDU, CRC); Wireshark decodes it as
// Modbus RTU once USER0 is mapped to "mbrtu" (see the README). The master's
// requests are marked outbound, the slaves' replies inbound, in each
// packet's flags. libpcap reads pcapng but writes only the older pcap, so
// the writer is here and the reader is libpcap's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modbus/frame_bytes.h"
#include "modbus/outcome.h"
#include "modbus/traffic_log.h"

namespace modbus::listen {

inline constexpr int kRtuLinkType = 147;  // LINKTYPE_USER0

struct CapturedFrame {
  int64_t time_us = 0;  // wall clock, microseconds since the epoch
  Bytes bytes;
  bool from_master = false;
};

// Writes |frames| to |path| (a temporary file, then renamed over it, so a
// failed save leaves any older file whole). |line| names the interface
// ("/dev/ttyUSB0 19200 8E1").
Outcome WriteCapture(const std::string& path, const std::string& line,
                     const std::vector<CapturedFrame>& frames);

// The frames of a capture file of link type USER0; which ones the master
// sent is read from the frames themselves, as a listener pairs them.
Result<std::vector<CapturedFrame>> ReadCapture(const std::string& path);

// The program's own RTU exchanges in |records| (TCP ones have no RTU frame
// and are left out): each request at its send time, each reply that came
// at its arrival.
std::vector<CapturedFrame> FramesOfLog(const std::vector<TrafficRecord>& records);

}  // namespace modbus::listen
