// DeviceSession: reading and writing values, a register block at a time or
// a value's words in turn.
#include <modbus/modbus.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <thread>
#include <vector>

#include "modbus/device_session.h"
#include "modbus/exchange_errno.h"
#include "modbus/register_words.h"

namespace modbus {

namespace {

constexpr int kMaxRegistersPerRead = 125;

// No word went out: the line was closed, changed under the command, or the
// slave could not be addressed. |binding| names a changed line.
Outcome NotWritten(Outcome binding) {
  if (!binding.ok()) return binding;
  return Outcome::Failure(query::kConnectionFailure, "");
}

// The shortest text that reads back as |value|, whatever the locale.
std::string FormatFloat(float value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// The first (or only) request of a value was not taken: nothing changed,
// and the bus log shows why.
Outcome WordRefused() { return Outcome::Failure(query::kConnectionFailure, ""); }

}  // namespace

int DeviceSession::ReadRegisters(int slave, int reg, int send_count, int expected, uint16_t* words,
                                 Counting counting, const std::stop_token& stop,
                                 ExchangeResult* how) {
  if (how) *how = ExchangeResult::kLineError;
  Lock lock(*this);
  if (!IsConnectedLocked() || StopRequested(stop)) return -1;
  bool selected = SelectSlave(slave);
  // The pause before the request may have seen a stop: nothing goes out
  // after a cancel has been answered.
  if (StopRequested(stop)) return -1;
  int result = 0;
  if (send_count > 0 && send_count <= kMaxRegistersPerRead && reg >= 0) {
    if (selected) {
      const ExchangeOutcome outcome =
          Request({slave, 4, reg, send_count}, words, [&stop] { return StopRequested(stop); });
      if (how) *how = outcome.result;
      result = MovedCountOrErrno(outcome, send_count);
    } else {
      result = -1;
    }
  }
  bool complete = result == expected;
  if (complete && counting != Counting::kNone) {
    failures_ = 0;
  } else if (!complete && counting == Counting::kAll) {
    ++failures_;
  }
  return result;
}

int DeviceSession::ReadUnsigned(int slave, int reg, int count, int word_order, Counting counting,
                                uint32_t* value) {
  uint16_t words[4] = {0, 0, 0, 0};
  int send_count = (count == 1 || count == 2 || count == 4) ? count : 0;
  int result = ReadRegisters(slave, reg, send_count, count, words, counting, {});
  *value = (send_count > 0 && result == count) ? WordsToUnsigned(words, count, word_order) : 0;
  return result;
}

int DeviceSession::ReadSigned(int slave, int reg, int count, int word_order, Counting counting,
                              int32_t* value) {
  uint32_t raw = 0;
  int result = ReadUnsigned(slave, reg, count, word_order, counting, &raw);
  *value = count == 1 ? static_cast<int16_t>(raw) : static_cast<int32_t>(raw);
  return result;
}

int DeviceSession::ReadFloat(int slave, int reg, int word_order, Counting counting, float* value) {
  uint16_t words[2] = {0, 0};
  int result = ReadRegisters(slave, reg, 2, 2, words, counting, {});
  *value = result == 2 ? WordsToFloat(words, word_order) : 0.0f;
  return result;
}

int DeviceSession::ReadBlock(int slave, int reg, int count, uint16_t* cells, Counting counting) {
  std::vector<uint16_t> words(count > 0 ? count : 0);
  int result = ReadRegisters(slave, reg, count, count, words.data(), counting, {});
  if (result > 0) std::copy(words.begin(), words.begin() + result, cells);
  return result;
}

ExchangeOutcome DeviceSession::WriteOneRegister(int slave, int reg, uint16_t word) {
  AssertLocked();
  return Request({slave, 6, reg, 1, &word}, nullptr);
}

Outcome DeviceSession::WriteValue(int slave, int reg, int value, int count, int word_order,
                                  int pause_ms, ReadBack read_back) {
  std::vector<uint16_t> words = ValueToWords(value, count, word_order);
  {
    // Held from the first word to the last: a close, a connect to another
    // line or a stop waits for the whole value, so the device never keeps
    // half of it and no word goes to another line.
    Lock lock(*this);
    if (!IsConnectedLocked()) return NotWritten(CheckLineBinding());
    if (StopRequested({})) return Outcome::Failure(query::kCancelled, "");
    if (!SelectSlave(slave)) return NotWritten(Outcome::Success());
    if (StopRequested({})) return Outcome::Failure(query::kCancelled, "");
    if (words.empty()) {
      if (count == 0) return Outcome::Success();
      return NotWritten(Outcome::Success());
    }
    for (size_t i = 0; i < words.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
      ExchangeOutcome written = WriteOneRegister(slave, reg + static_cast<int>(i), words[i]);
      if (written.result == ExchangeResult::kOk) continue;
      // A refused first word changed nothing; anything else may have been
      // taken without its confirmation reaching us.
      if ((i == 0 && written.result == ExchangeResult::kException) ||
          read_back == ReadBack::kNone) {
        return WordRefused();
      }
      return DescribeUnconfirmedWrite(
          {slave, reg, words, word_order, std::to_string(value), false});
    }
  }
  // The device needs the pause to store the value; other commands may use
  // the bus meanwhile.
  PauseUnlessStopped(pause_ms);
  return Outcome::Success();
}

Outcome DeviceSession::DescribeUnconfirmedWrite(const WrittenValue& value) {
  AssertLocked();
  const int count = static_cast<int>(value.words.size());
  std::vector<uint16_t> held(count);
  SelectSlave(value.slave);
  ExchangeOutcome read = Request({value.slave, 4, value.reg, count}, held.data());
  const std::string what = "Slave " + std::to_string(value.slave) + " did not confirm the value " +
                           value.text + " for register " + std::to_string(value.reg);
  if (read.result != ExchangeResult::kOk) {
    return Outcome::Failure(query::kConnectionFailure,
                            what +
                                ", and reading it back failed: the device may hold neither the "
                                "old nor the new value: write again");
  }
  // Read back as written: the device took it, only its confirmation was lost.
  if (held == value.words) return Outcome::Success();
  const std::string now_held =
      value.is_float ? FormatFloat(WordsToFloat(held.data(), value.word_order))
                     : std::to_string(WordsToUnsigned(held.data(), count, value.word_order));
  return Outcome::Failure(query::kConnectionFailure,
                          what + ": the device now holds " + now_held +
                              (count > 1 ? ", neither the old nor the new value" : "") +
                              ": write again");
}

Outcome DeviceSession::WriteFloat(int slave, int reg, float value, int word_order, int pause_ms) {
  {
    Lock lock(*this);
    if (!IsConnectedLocked()) return NotWritten(CheckLineBinding());
    if (StopRequested({})) return Outcome::Failure(query::kCancelled, "");
    std::vector<uint16_t> words(2);
    FloatToWords(value, word_order, words.data());
    if (!SelectSlave(slave)) return NotWritten(Outcome::Success());
    if (StopRequested({})) return Outcome::Failure(query::kCancelled, "");
    ExchangeOutcome written = Request({slave, 16, reg, 2, words.data()}, nullptr);
    if (written.result == ExchangeResult::kException) return WordRefused();
    if (written.result != ExchangeResult::kOk) {
      return DescribeUnconfirmedWrite({slave, reg, words, word_order, FormatFloat(value), true});
    }
  }
  PauseUnlessStopped(pause_ms);
  return Outcome::Success();
}

uint64_t DeviceSession::LineGeneration() {
  Lock lock(*this);
  return line_generation_;
}

}  // namespace modbus
