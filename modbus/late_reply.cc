/*
 * Works out how long a line must stay quiet after a failed request and drains it for that time.
 * CharacterMicroseconds gives the character time that QuietRuleFor takes, and DiscardLateReply
 * applies the rule in a loop of poll and read whose deadline moves as bytes arrive.
 */
#include "modbus/late_reply.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace modbus {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr auto kMinSilence = milliseconds(20);
constexpr int kLongestFrameCharacters = 256;

int PollMs(Clock::duration wait) {
  if (wait <= Clock::duration::zero()) return 0;
  // Rounded up, so a wait never ends a little early and polls again at 0.
  return static_cast<int>(std::chrono::ceil<milliseconds>(wait).count());
}

}  // namespace

QuietRule QuietRuleFor(int timeout_ms, int character_us) {
  QuietRule rule;
  rule.settle = milliseconds(timeout_ms);
  // 3.5 characters in integer steps: 1041 us at 9600 baud with 10 bits gives 3643 us, so the 20 ms
  // minimum applies.
  rule.silence = std::max<Clock::duration>(microseconds(character_us * 7 / 2), kMinSilence);
  rule.limit = rule.settle + microseconds(character_us * kLongestFrameCharacters) + rule.silence;
  return rule;
}

int CharacterMicroseconds(int baud, char parity, int data_bits, int stop_bits) {
  if (baud <= 0) return 0;
  int bits = 1 + data_bits + (parity == 'N' ? 0 : 1) + stop_bits;
  return bits * 1000000 / baud;
}

size_t DiscardLateReply(int fd, Clock::time_point failed_at, const QuietRule& rule) {
  // Counted from now and not from the failure, so a line that keeps sending is still left after
  // rule.limit.
  const Clock::time_point give_up = Clock::now() + rule.limit;
  Clock::time_point quiet_from = failed_at + rule.settle;
  size_t discarded = 0;
  while (true) {
    Clock::time_point now = Clock::now();
    Clock::time_point until = std::min(quiet_from, give_up);
    pollfd entry{fd, POLLIN, 0};
    int ready = poll(&entry, 1, PollMs(until - now));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      if (ready < 0 || Clock::now() >= until) return discarded;
      continue;
    }
    char buffer[256];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return discarded;  // the line is gone; the next request fails on its own
    discarded += static_cast<size_t>(n);
    // The deadline only moves later: a byte early in the settle time does not shorten it.
    quiet_from = std::max(quiet_from, Clock::now() + rule.silence);
  }
}

}  // namespace modbus
