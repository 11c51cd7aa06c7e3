// What the session does after a failed request before it sends the next one.
// The device may still answer the failed request; on RTU that late reply is
// indistinguishable from the answer to the next request (same slave,
// function and length) and would be taken as its value. So after a failure
// the line must first be quiet long enough for a late reply to have ended,
// and whatever arrived meanwhile is thrown away. After a good reply nothing
// of this runs.
//
// The rule: from the failure, wait one more response time-out (a device gets
// twice the time-out to begin its reply), and after the last byte seen, a
// silence of 3.5 character times but at least 20 ms (serial adapters hand
// bytes over in bursts up to their latency timer, 16 ms on common ones). A
// line that never falls silent is given up on after the time-out, the time
// of a longest frame and that silence.
#pragma once

#include <chrono>
#include <cstddef>

namespace modbus {

struct QuietRule {
  std::chrono::steady_clock::duration settle;   // from the failure
  std::chrono::steady_clock::duration silence;  // after the last byte
  std::chrono::steady_clock::duration limit;    // longest wait, from the start of the wait
};

// The rule for a line with |timeout_ms| and |character_us| microseconds per
// character (0 for TCP).
QuietRule QuietRuleFor(int timeout_ms, int character_us);

// Microseconds one character takes on a serial line (start, data, parity and
// stop bits).
int CharacterMicroseconds(int baud, char parity, int data_bits, int stop_bits);

// Reads and discards what arrives on |fd| until |rule| is met for a failure
// at |failed_at|, or the line ends. Returns the number of bytes thrown away.
size_t DiscardLateReply(int fd, std::chrono::steady_clock::time_point failed_at,
                        const QuietRule& rule);

}  // namespace modbus
