// Finds a listened line's speed and parity from its traffic: the receiver is
// set to each usual combination in turn and kept on the one whose bytes make
// CRC-valid requests with their replies. At a wrong speed or parity the
// bytes come garbled or are dropped (parity and framing errors), so no CRC
// fits. One stop bit or two cannot be told apart this way (a receiver checks
// only the first), which the answer says.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "modbus/listen/byte_source.h"

namespace modbus::listen {

struct SettingsEvidence {
  ReceiverSettings settings;
  uint64_t valid_frames = 0;
  uint64_t pairs = 0;
  uint64_t junk_bytes = 0;
  // "42 valid frames at 19200 8E1"
  std::string Text() const;
};

struct GuessOptions {
  // Listening time per setting; with |settled_pairs| clean pairs a setting
  // is taken at once.
  int window_ms = 600;
  uint64_t settled_pairs = 6;
  // Fewer pairs than this at the best setting is no evidence.
  uint64_t least_pairs = 2;
  // This many bytes without one valid frame: the setting is wrong, the next
  // is tried (a frame is at most 256 bytes, so two of them would have shown).
  uint64_t hopeless_bytes = 2 * 256 + 16;
  // This many parity or framing errors without a valid frame: wrong too.
  uint64_t hopeless_errors = 8;
};

// Speeds and parities in the order plants use them (one stop bit each).
std::vector<ReceiverSettings> UsualSettings();

// The setting with the most request/reply pairs among |candidates| (none
// junk-free before it settles), with its evidence; a failure naming what
// was tried when no setting shows |least_pairs|. |now_us| is a steady clock.
Result<SettingsEvidence> GuessSettings(ByteSource* source,
                                       const std::vector<ReceiverSettings>& candidates,
                                       const GuessOptions& options,
                                       const std::function<int64_t()>& now_us);

}  // namespace modbus::listen
