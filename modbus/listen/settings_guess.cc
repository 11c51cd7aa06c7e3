/*
 * Tries receiver settings one after another on a live byte source and keeps the one that yields
 * the most request/reply pairs. GuessSettings calls Listen for each candidate, which configures
 * the source, then splits and tallies its bytes for one window or until the verdict is clear. Time
 * comes from the caller's clock, so a test can run on simulated time.
 */
#include "modbus/listen/settings_guess.h"

#include "modbus/listen/frame_splitter.h"
#include "modbus/listen/line_tally.h"

namespace modbus::listen {

namespace {

constexpr int kReadSliceMs = 50;
constexpr int64_t kSilenceUs = 50'000;

// Starts with a fresh splitter and tally, so bytes heard at one setting never count for the next.
// The window is checked between reads, so the last read may overrun it.
Result<SettingsEvidence> Listen(ByteSource* source, const ReceiverSettings& settings,
                                const GuessOptions& options,
                                const std::function<int64_t()>& now_us) {
  Outcome configured = source->Configure(settings);
  if (!configured) return Result<SettingsEvidence>::Failed(configured);
  FrameSplitter splitter;
  TallyLimits limits;
  limits.char_us = settings.CharUs();
  LineTally tally(limits);
  int64_t start = now_us();
  int64_t end = start + options.window_ms * 1000LL;
  // The first bytes may be the tail of a frame begun before the switch.
  bool first_frame = true;
  uint64_t bytes_heard = 0;
  while (now_us() < end) {
    Bytes chunk;
    Outcome read = source->Read(kReadSliceMs, &chunk);
    if (!read) return Result<SettingsEvidence>::Failed(read);
    int64_t now = now_us();
    bytes_heard += chunk.size();
    splitter.Feed(chunk.data(), chunk.size(), now);
    if (chunk.empty()) splitter.Flush(now, kSilenceUs);
    for (const WireFrame& frame : splitter.Take()) {
      // Without this, a switch in mid-frame would leave junk in the tally and the early exit for a
      // junk-free setting could not be taken.
      bool skip = first_frame && frame.kind == WireKind::kJunk;
      first_frame = false;
      if (!skip) tally.Add(frame);
    }
    if (tally.paired() >= options.settled_pairs && tally.junk_bytes() == 0) break;
    // Bytes, but not one valid frame in them: garbled, so the setting is wrong.
    if (tally.valid_frames() == 0 &&
        (bytes_heard >= options.hopeless_bytes || source->line_errors() >= options.hopeless_errors))
      break;
  }
  return Result<SettingsEvidence>::Of(
      {settings, tally.valid_frames(), tally.paired(), tally.junk_bytes()});
}

// More pairs wins; at equal pairs, less junk.
bool Better(const SettingsEvidence& a, const SettingsEvidence& b) {
  if (a.pairs != b.pairs) return a.pairs > b.pairs;
  return a.junk_bytes < b.junk_bytes;
}

}  // namespace

std::string SettingsEvidence::Text() const {
  return std::to_string(valid_frames) + " valid frames at " + settings.Text();
}

std::vector<ReceiverSettings> UsualSettings() {
  std::vector<ReceiverSettings> all;
  // 8 speeds by 3 parities make 24 settings; at 600 ms each, a silent line takes about 14.4 s to
  // give up on.
  for (int baud : {19200, 9600, 38400, 115200, 57600, 4800, 2400, 1200})
    for (char parity : {'E', 'N', 'O'}) all.push_back({baud, parity, 1});
  return all;
}

Result<SettingsEvidence> GuessSettings(ByteSource* source,
                                       const std::vector<ReceiverSettings>& candidates,
                                       const GuessOptions& options,
                                       const std::function<int64_t()>& now_us) {
  // Starts with no pairs and no junk, so a candidate without pairs can never replace it.
  SettingsEvidence best;
  std::string tried;
  for (const ReceiverSettings& settings : candidates) {
    Result<SettingsEvidence> heard = Listen(source, settings, options, now_us);
    // A source that fails to configure or read ends the whole search; the remaining candidates
    // would use the same source.
    if (!heard.ok()) return heard;
    tried += (tried.empty() ? "" : ", ") + settings.Text();
    if (Better(heard.value, best)) best = heard.value;
    if (heard.value.pairs >= options.settled_pairs && heard.value.junk_bytes == 0) break;
  }
  if (best.pairs < options.least_pairs) {
    return Result<SettingsEvidence>::Failed(query::kConnectionFailure,
                                            "No CRC-valid request and reply at any of " + tried +
                                                ": is the line quiet, or are the wires swapped?");
  }
  return Result<SettingsEvidence>::Of(best);
}

}  // namespace modbus::listen
