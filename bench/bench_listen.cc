// Listening: how many frames a listener decodes from a line delivered in
// converter-sized chunks (against the script that made the line's bytes),
// how many values it would show wrongly, and how much traffic the settings
// search needs before it names the line's settings.
#include <cstdio>
#include <random>

#include "modbus/listen/frame_splitter.h"
#include "modbus/listen/line_tally.h"
#include "modbus/listen/settings_guess.h"
#include "modbus/listen/testing/line_script.h"
#include "modbus/listen/testing/uart_wire.h"

namespace {

using namespace modbus::listen;

constexpr size_t kExchanges = 20000;
// A gap between chunks must exceed this before the splitter is flushed; it is well above the 16 ms
// passed to Chunked, so converter delay alone does not count as silence.
constexpr int64_t kSilenceUs = 50'000;

struct Decoded {
  size_t frames_sent = 0;
  size_t frames_decoded = 0;
  size_t wrong_values = 0;
};

// Plays one scripted line through splitter and tally, then compares the result with the script.
// The same seed gives the same script and chunks, so runs can be compared.
Decoded DecodeAt(int baud, unsigned seed) {
  std::mt19937 random(seed);
  using testing::Fate;
  // 96 answered entries plus one of each fault make 100, hence the 4 % faults in the printed
  // heading.
  std::vector<Fate> fates(96, Fate::kAnswered);
  fates.insert(fates.end(), {Fate::kException, Fate::kMissing, Fate::kBadCrc, Fate::kCollision});
  auto script = testing::RandomScript(kExchanges, fates, &random);
  auto chunks =
      testing::Chunked(testing::WireBytes(script, baud, 11, &random), 64, 16'000, &random);
  std::vector<modbus::Bytes> replies;
  FrameSplitter splitter;
  TallyLimits limits;
  // Eleven bits per character, in whole microseconds: 572 at 19200 baud, 95 at 115200.
  limits.char_us = 11'000'000 / baud;
  LineTally tally(limits, [&](const Exchange& e) {
    if (!e.reply.empty()) replies.push_back(e.reply);
  });
  int64_t last = 0;
  for (const auto& chunk : chunks) {
    // Flushes as of the moment the silence ran out, not the new chunk's arrival, and before Feed,
    // so old bytes are not joined to new ones.
    if (last != 0 && chunk.time_us - last > kSilenceUs)
      splitter.Flush(last + kSilenceUs, kSilenceUs);
    if (tally.Tick(chunk.time_us)) splitter.ForgetRequest();
    splitter.Feed(chunk.bytes.data(), chunk.bytes.size(), chunk.time_us);
    for (const WireFrame& frame : splitter.Take()) tally.Add(frame);
    last = chunk.time_us;
  }
  // No later chunk exists to reveal the closing silence, so the tail is flushed here.
  splitter.Flush(last + kSilenceUs, kSilenceUs);
  for (const WireFrame& frame : splitter.Take()) tally.Add(frame);

  Decoded out;
  std::vector<modbus::Bytes> sent_replies;
  for (const auto& exchange : script) {
    // Requests count whatever their fate; replies count only when answered or an exception.
    out.frames_sent += 1;  // the request
    if (exchange.fate == Fate::kAnswered || exchange.fate == Fate::kException) {
      out.frames_sent += 1;
      sent_replies.push_back(exchange.reply);
    }
  }
  out.frames_decoded = tally.valid_frames();
  // Every paired reply must be the script's, byte for byte, in order.
  size_t at = 0;
  // Each scripted reply passed over adds one: with A, B, C sent and A, C paired, B gives 1. A
  // reply matching nothing left runs through all the remaining ones.
  for (const auto& reply : replies) {
    while (at < sent_replies.size() && sent_replies[at] != reply) {
      ++at;
      ++out.wrong_values;
    }
    if (at < sent_replies.size()) ++at;
  }
  return out;
}

// Returns seconds on the modelled wire's clock, not time spent computing. The fixed seed gives
// each line the same exchanges.
double SearchSeconds(const ReceiverSettings& line, bool* right) {
  std::mt19937 random(3);
  auto script = testing::RandomScript(3000, {testing::Fate::kAnswered}, &random);
  testing::UartWire wire(testing::WireBytes(script, line.baud_rate, 11, &random), line);
  // The search reads time from the wire itself, so its waits pass in simulated time.
  auto found = GuessSettings(&wire, UsualSettings(), {}, [&] { return wire.now_us(); });
  *right = found.ok() && found.value.settings.baud_rate == line.baud_rate &&
           found.value.settings.parity == line.parity;
  return wire.now_us() / 1e6;
}

}  // namespace

int main() {
  std::printf(
      "Listening, %zu exchanges per speed, chunks of 1-64 bytes within 16 ms, 4 %% faults:\n",
      kExchanges);
  for (int baud : {9600, 19200, 38400, 115200}) {
    Decoded d = DecodeAt(baud, static_cast<unsigned>(baud));
    std::printf(
        "  %6d baud  %6zu of %6zu frames decoded (%.3f %%; target >= 99.9 %%), %zu values wrong"
        " (target 0)\n",
        baud, d.frames_decoded, d.frames_sent, 100.0 * d.frames_decoded / d.frames_sent,
        d.wrong_values);
  }
  std::printf("Settings search over a modelled UART, traffic needed (target within 3 s):\n");
  for (ReceiverSettings line : std::vector<ReceiverSettings>{
           {9600, 'E', 1}, {19200, 'E', 1}, {38400, 'E', 1}, {115200, 'E', 1}, {19200, 'N', 1}}) {
    bool right = false;
    double seconds = SearchSeconds(line, &right);
    std::printf("  %-12s %5.2f s of traffic, %s\n", line.Text().c_str(), seconds,
                right ? "found" : "NOT FOUND");
  }
  // Targets are only printed; a missed one does not change the exit code.
  return 0;
}
