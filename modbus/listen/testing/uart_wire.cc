#include "modbus/listen/testing/uart_wire.h"

#include <algorithm>
#include <bitset>

namespace modbus::listen::testing {

namespace {

int DataBitsAndParity(char parity) { return parity == 'N' ? 8 : 9; }

bool ParityBit(uint8_t value, char parity) {
  bool odd_ones = std::bitset<8>(value).count() % 2 == 1;
  return parity == 'E' ? odd_ones : !odd_ones;
}

// The line level at |t_ns|: high when idle.
class Waveform {
 public:
  Waveform(const std::vector<WireByte>& wire, const ReceiverSettings& sent)
      : wire_(wire), sent_(sent), bit_ns_(1'000'000'000.0 / sent.baud_rate) {
    int bits = 1 + DataBitsAndParity(sent.parity) + sent.stop_bits;
    for (const WireByte& byte : wire) starts_.push_back(byte.end_us * 1000.0 - bits * bit_ns_);
    length_ns_ = bits * bit_ns_;
  }
  bool Level(double t_ns) const {
    auto it = std::upper_bound(starts_.begin(), starts_.end(), t_ns);
    if (it == starts_.begin()) return true;
    size_t i = static_cast<size_t>(it - starts_.begin()) - 1;
    double into = t_ns - starts_[i];
    if (into >= length_ns_) return true;
    int bit = static_cast<int>(into / bit_ns_);
    if (bit == 0) return false;
    if (bit <= 8) return (wire_[i].value >> (bit - 1)) & 1;
    if (bit == 9 && sent_.parity != 'N') return ParityBit(wire_[i].value, sent_.parity);
    return true;
  }
  // The first byte start at or after |t_ns|, or a negative number.
  double NextStart(double t_ns) const {
    auto it = std::lower_bound(starts_.begin(), starts_.end(), t_ns);
    return it == starts_.end() ? -1 : *it;
  }
  // True when |t_ns| lies inside a byte being sent.
  bool Busy(double t_ns) const {
    auto it = std::upper_bound(starts_.begin(), starts_.end(), t_ns);
    return it != starts_.begin() && t_ns - *(it - 1) < length_ns_;
  }

 private:
  const std::vector<WireByte>& wire_;
  ReceiverSettings sent_;
  double bit_ns_;
  double length_ns_ = 0;
  std::vector<double> starts_;
};

}  // namespace

std::vector<WireByte> Resample(const std::vector<WireByte>& wire, const ReceiverSettings& sent,
                               const ReceiverSettings& heard, int64_t from_us, int64_t until_us) {
  Waveform line(wire, sent);
  const double bit = 1'000'000'000.0 / heard.baud_rate;
  const double step = bit / 16;
  std::vector<WireByte> out;
  double t = from_us * 1000.0;
  while (t < until_us * 1000.0) {
    // Hunt for a start edge: jump over idle stretches between bytes.
    if (!line.Busy(t)) {
      double next = line.NextStart(t);
      if (next < 0) break;
      t = std::max(t, next);
    }
    if (line.Level(t)) {
      t += step;
      continue;
    }
    double start = t;
    if (line.Level(start + bit / 2)) {  // a glitch, not a start bit
      t += step;
      continue;
    }
    uint8_t value = 0;
    for (int i = 0; i < 8; ++i)
      if (line.Level(start + (1.5 + i) * bit)) value |= static_cast<uint8_t>(1 << i);
    bool good = true;
    double stop_at = start + 9.5 * bit;
    if (heard.parity != 'N') {
      good = line.Level(stop_at) == ParityBit(value, heard.parity);
      stop_at += bit;
    }
    good = good && line.Level(stop_at);
    out.push_back({value, static_cast<int64_t>(stop_at / 1000), !good});
    t = stop_at + step;
  }
  return out;
}

UartWire::UartWire(std::vector<WireByte> wire, ReceiverSettings sent)
    : wire_(std::move(wire)), sent_(sent) {
  Configure(sent_);
}

Outcome UartWire::Configure(const ReceiverSettings& settings) {
  // A settings search stays seconds on one setting at most.
  constexpr int64_t kHeardAheadUs = 10'000'000;
  heard_ = Resample(wire_, sent_, settings, now_us_, now_us_ + kHeardAheadUs);
  next_ = 0;
  line_errors_ = 0;
  return Outcome::Success();
}

Outcome UartWire::Read(int timeout_ms, Bytes* out) {
  now_us_ += timeout_ms * 1000LL;
  for (; next_ < heard_.size() && heard_[next_].end_us <= now_us_; ++next_) {
    if (heard_[next_].error)
      ++line_errors_;
    else
      out->push_back(heard_[next_].value);
  }
  return Outcome::Success();
}

}  // namespace modbus::listen::testing
