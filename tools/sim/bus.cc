/*
 * Plays the devices of a serial line and of Modbus TCP, turning a request's bytes into a planned
 * reply or into none. ServeRtu and ServeTcp follow one path: count, unpack, pick the device, look
 * up its fault, let Answer make the reply PDU, wrap it, then damage or delay it as the fault says.
 * Nothing here waits or sends; the caller gets the bytes together with their delay.
 */
#include "tools/sim/bus.h"

#include "rtu/rtu_frame.h"
#include "tools/sim/modbus_pdu.h"

namespace sim {

namespace {

constexpr uint8_t kGatewayTargetFailed = 0x0B;
constexpr int kDefaultDuplicateGapMs = 20;
constexpr double kFrameSilenceCharacters = 3.5;
// Bytes a disturbed line delivers before a reply: no address a device uses
// first, and no frame.
const std::vector<uint8_t> kNoise = {0xFF, 0x00, 0xF8, 0x7E};

Clock::duration Seconds(double seconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

Clock::duration Bus::LateDelay(const FaultSpec& fault) const {
  if (fault.delay_ms) return std::chrono::milliseconds(*fault.delay_ms);
  return late_delay_;
}

void Bus::AddSerialDevice(std::unique_ptr<SimDevice> device) {
  serial_.push_back(std::move(device));
}

void Bus::AddTcpUnit(std::unique_ptr<SimDevice> device) { tcp_.push_back(std::move(device)); }

void Bus::ClearFaults(std::optional<int> address) {
  std::erase_if(faults_, [&](const FaultSpec& f) { return !address || f.address == *address; });
}

// Walks from the newest fault back and returns the first whose conditions all hold; one that fails
// a condition makes way for an older one. Address 0 fits any TCP unit but no serial request. The
// pointer leads into faults_, so it holds only until the table changes.
const FaultSpec* Bus::MatchFault(int address, bool tcp, const std::vector<uint8_t>& pdu) const {
  for (auto it = faults_.rbegin(); it != faults_.rend(); ++it) {  // the latest fault wins
    bool target = it->address == address || (tcp && it->address == 0);
    if (!target) continue;
    if (it->writes_only && (pdu.empty() || (pdu[0] != 6 && pdu[0] != 16))) continue;
    int start = 0, count = 0;
    const bool ranged = RequestRange(pdu, &start, &count);
    if (it->blocks_only &&
        (!ranged || (pdu[0] != 3 && pdu[0] != 4) || count <= kLongestValueWords)) {
      continue;
    }
    // A start of 10 with a count of 2 covers registers 10 and 11, so a fault on 12 is passed over.
    if (it->reg && (!ranged || *it->reg < start || *it->reg >= start + count)) continue;
    return &*it;
  }
  return nullptr;
}

// Silence and exception keep the request from the device, so a write under them changes nothing.
// Under the other kinds the device does serve it, and the caller spoils or delays the reply.
std::optional<std::vector<uint8_t>> Bus::Answer(SimDevice& device, const FaultSpec* fault,
                                                const std::vector<uint8_t>& pdu,
                                                Clock::time_point now) {
  if (fault && fault->kind == FaultKind::kSilence) return std::nullopt;
  if (fault && fault->kind == FaultKind::kException) return ExceptionPdu(pdu[0], kDeviceFailure);
  return ServePdu(device, pdu, now);
}

std::optional<PlannedReply> Bus::ServeRtu(const std::vector<uint8_t>& frame,
                                          const LineSettings& line, Clock::time_point now) {
  ++requests_;
  if (!rtu::CrcValid(frame)) return std::nullopt;
  uint8_t address = frame[0];
  std::vector<uint8_t> pdu(frame.begin() + 1, frame.end() - 2);
  if (address == 0) {  // broadcast: writes are taken, nobody answers
    for (auto& device : serial_) {
      if (device->line() != line || pdu[0] == 0x03 || pdu[0] == 0x04) continue;
      ServePdu(*device, pdu, now);
      // No reply will go out, so new settings take effect now. Otherwise the device goes along in
      // the PlannedReply and takes them after sending.
      device->ApplyPendingComm();
    }
    return std::nullopt;
  }
  SimDevice* device = nullptr;
  for (auto& candidate : serial_)
    if (candidate->address() == address && candidate->line() == line) device = candidate.get();
  if (!device) return std::nullopt;
  const FaultSpec* fault = MatchFault(address, false, pdu);
  std::optional<std::vector<uint8_t>> reply = Answer(*device, fault, pdu, now);
  if (!reply) return std::nullopt;
  PlannedReply planned{rtu::Frame(address, *reply), {}, device, std::nullopt};
  if (fault && fault->kind == FaultKind::kBadCrc) planned.bytes.back() ^= 0x5A;
  if (fault && fault->kind == FaultKind::kTruncated) planned.bytes.resize(planned.bytes.size() / 2);
  if (fault && fault->kind == FaultKind::kLate) planned.delay = LateDelay(*fault);
  if (fault && fault->kind == FaultKind::kNoise)
    planned.bytes.insert(planned.bytes.begin(), kNoise.begin(), kNoise.end());
  if (fault && fault->kind == FaultKind::kDuplicate)
    planned.copy_after =
        std::chrono::milliseconds(fault->delay_ms.value_or(kDefaultDuplicateGapMs));
  // The request's and the reply's characters, and the 3.5-character silence
  // that must end a request before a device may answer it.
  if (wire_timing_) {
    // Added to a late fault's delay, and counted on the bytes as spoiled. An 8-byte request with a
    // 7-byte reply takes 8 + 3.5 + 7 = 18.5 characters.
    planned.delay += Seconds((frame.size() + kFrameSilenceCharacters + planned.bytes.size()) *
                             CharacterSeconds(line.baud));
  }
  return planned;
}

std::optional<PlannedReply> Bus::ServeTcp(const std::vector<uint8_t>& adu, Clock::time_point now) {
  ++requests_;
  // Seven header bytes and a function code at the least, so adu[6] and pdu[0] exist below.
  if (adu.size() < 8) return std::nullopt;
  int unit = adu[6];
  std::vector<uint8_t> pdu(adu.begin() + 7, adu.end());
  std::optional<std::vector<uint8_t>> reply;
  SimDevice* device = TcpUnit(unit);
  const FaultSpec* fault = nullptr;
  if (device) {
    // By the device's own address, not |unit|: a request to unit 255 meets the faults of the first
    // device.
    fault = MatchFault(device->original_address(), true, pdu);
    reply = Answer(*device, fault, pdu, now);
    if (!reply) return std::nullopt;
  } else {
    reply = ExceptionPdu(pdu[0], kGatewayTargetFailed);  // as a gateway with nothing behind it
  }
  PlannedReply planned{
      std::vector<uint8_t>(adu.begin(), adu.begin() + 7), {}, device, std::nullopt};
  // The length field counts the unit byte and the PDU: 5 bytes of PDU give 6, sent as 00 06. A
  // truncated reply is cut later, so its header still promises the full length.
  size_t length = reply->size() + 1;
  planned.bytes[4] = static_cast<uint8_t>(length >> 8);
  planned.bytes[5] = static_cast<uint8_t>(length);
  planned.bytes.insert(planned.bytes.end(), reply->begin(), reply->end());
  if (fault && fault->kind == FaultKind::kBadCrc) planned.bytes[0] ^= 0xFF;  // wrong transaction id
  if (fault && fault->kind == FaultKind::kTruncated) planned.bytes.resize(planned.bytes.size() / 2);
  if (fault && fault->kind == FaultKind::kLate) planned.delay = LateDelay(*fault);
  return planned;
}

SimDevice* Bus::TcpUnit(int unit) const {
  // Gateways pass units 0 and 255 to the device they serve first.
  if (unit == 0 || unit == 255) return tcp_.empty() ? nullptr : tcp_[0].get();
  for (const auto& device : tcp_)
    if (device->original_address() == unit) return device.get();
  return nullptr;
}

SimDevice* Bus::FindDevice(const std::string& token) {
  if (token == "tcp") return tcp_.empty() ? nullptr : tcp_[0].get();
  auto number = ParseNumber(token);
  if (!number) return nullptr;
  // Start-up addresses get a whole pass first: with one device moved from 5 to 7 and another
  // started at 7, "7" finds the latter.
  for (auto& device : serial_)
    if (device->original_address() == *number) return device.get();
  for (auto& device : serial_)
    if (device->address() == *number) return device.get();
  return TcpUnit(static_cast<int>(*number));
}

}  // namespace sim
