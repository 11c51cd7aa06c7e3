// DeviceSession: reading and writing values, a register block at a time or
// a value's words in turn.
#include <modbus/modbus.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "modbus/device_session.h"
#include "modbus/register_words.h"
#include "modbus/traffic_recorder.h"

namespace modbus {

namespace {

constexpr int kMaxRegistersPerRead = 125;

}  // namespace

int DeviceSession::ReadRegisters(int slave, int reg, int send_count, int expected, uint16_t* words,
                                 Counting counting, const std::stop_token& stop) {
  Lock lock(*this);
  if (!IsConnectedLocked() || StopRequested(stop)) return -1;
  bool selected = SelectSlave(slave);
  int result = 0;
  if (send_count > 0 && send_count <= kMaxRegistersPerRead && reg >= 0) {
    if (selected) {
      TrafficProbe probe(traffic_.get(), context_, {slave, 4, reg, send_count});
      result = NoteReply(rtu_ ? RtuRequest({slave, 4, reg, send_count}, words)
                              : modbus_read_input_registers(context_, reg, send_count, words));
      probe.Finish(result, words);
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

int DeviceSession::WriteOneRegister(int slave, int reg, uint16_t word, bool first, bool more) {
  Lock lock(*this);
  if (!IsConnectedLocked() || (first && StopRequested({}))) return -1;
  // Marked before the first word goes out: a close asked for while it is on
  // the line then waits for the value's last word.
  if (first && more) writing_value_ = true;
  bool selected = first ? SelectSlave(slave) : EnsureSlave(slave);
  if (!selected) return -1;
  TrafficProbe probe(traffic_.get(), context_, {slave, 6, reg, 1, &word});
  int result = NoteReply(rtu_ ? RtuRequest({slave, 6, reg, 1, &word}, nullptr)
                              : modbus_write_register(context_, reg, word));
  probe.Finish(result);
  return result == 1 ? 1 : -1;
}

bool DeviceSession::WriteValue(int slave, int reg, int value, int count, int word_order,
                               int pause_ms) {
  std::vector<uint16_t> words = ValueToWords(value, count, word_order);
  if (words.empty()) {
    Lock lock(*this);
    if (!IsConnectedLocked() || StopRequested({})) return false;
    SelectSlave(slave);
    return count == 0;
  }
  int sum = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    bool first = i == 0;
    bool last = i + 1 == words.size();
    int written = WriteOneRegister(slave, reg + static_cast<int>(i), words[i], first, !last);
    // Not connected, or stopped before the first word: nothing more goes to
    // the bus. Once a word is written a stop waits for the rest, so the
    // device never keeps half a value.
    if (written < 0 && (!IsConnected() || (first && WorkerStopRequested()))) {
      SetWritingValue(false);
      return false;
    }
    sum += written;
    // The device needs the pause to store the value; other commands may use
    // the bus meanwhile. Between words it is not cut short.
    if (last) {
      SetWritingValue(false);
      PauseUnlessStopped(pause_ms);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    }
  }
  return sum == count;
}

void DeviceSession::SetWritingValue(bool writing) {
  Lock lock(*this);
  writing_value_ = writing;
  ApplyPendingCloseLocked();
}

bool DeviceSession::WriteFloat(int slave, int reg, float value, int word_order, int pause_ms) {
  int written = -1;
  {
    Lock lock(*this);
    if (!IsConnectedLocked() || StopRequested({})) return false;
    uint16_t words[2];
    FloatToWords(value, word_order, words);
    if (SelectSlave(slave)) {
      TrafficProbe probe(traffic_.get(), context_, {slave, 16, reg, 2, words});
      written = NoteReply(rtu_ ? RtuRequest({slave, 16, reg, 2, words}, nullptr)
                               : modbus_write_registers(context_, reg, 2, words));
      probe.Finish(written);
    }
  }
  PauseUnlessStopped(pause_ms);
  return written == 2;
}

}  // namespace modbus
