/*
 * Saves Modbus RTU frames as a pcapng capture and loads captures back through libpcap. Writing
 * puts a section header and one interface description before a packet block per frame, all
 * assembled by Block, and moves the finished file into place. Reading takes a frame's direction
 * from its content through FrameSplitter, not from the flags the writer stored. FramesOfLog turns
 * communication log records into the same frame type.
 */
#include "modbus/listen/capture_file.h"

#include <pcap/pcap.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "modbus/listen/frame_splitter.h"

namespace modbus::listen {

namespace {

constexpr uint32_t kSectionHeader = 0x0A0D0D0A;
constexpr uint32_t kInterfaceDescription = 1;
constexpr uint32_t kEnhancedPacket = 6;
constexpr uint16_t kOptionEnd = 0;
constexpr uint16_t kOptionName = 2;     // if_name
// Shares its number with kOptionName without a clash, since an option code is read within its
// block type.
constexpr uint16_t kOptionFlags = 2;    // epb_flags
constexpr uint16_t kOptionUserApp = 4;  // shb_userappl
constexpr uint32_t kInbound = 1;
constexpr uint32_t kOutbound = 2;

// Numbers go in as the host stores them; the magic in the section header tells a reader which byte
// order that is.
class Block {
 public:
  void U16(uint16_t v) { Raw(&v, 2); }
  void U32(uint32_t v) { Raw(&v, 4); }
  void Raw(const void* data, size_t size) {
    auto* bytes = static_cast<const uint8_t*>(data);
    body_.insert(body_.end(), bytes, bytes + size);
  }
  // Rounds the body up to a multiple of four: 9 bytes become 12, 8 stay 8.
  void Pad() { body_.resize((body_.size() + 3) / 4 * 4, 0); }
  void Option(uint16_t code, const void* data, size_t size) {
    U16(code);
    // The length leaves out the padding, so a reader can recover the exact value; it must fit in
    // 16 bits.
    U16(static_cast<uint16_t>(size));
    Raw(data, size);
    Pad();
  }
  void EndOptions() {
    U16(kOptionEnd);
    U16(0);
  }
  // Type, total length, body, total length again.
  Bytes Finish(uint32_t type) const {
    Block whole;
    // The 12 are the type and the two lengths. An 8-byte frame makes a packet body of 20 + 8 + 8 +
    // 4 = 40, so a length of 52.
    uint32_t length = static_cast<uint32_t>(body_.size() + 12);
    whole.U32(type);
    whole.U32(length);
    whole.Raw(body_.data(), body_.size());
    whole.U32(length);
    return whole.body_;
  }

 private:
  Bytes body_;
};

Bytes SectionHeader() {
  Block block;
  block.U32(0x1A2B3C4D);  // byte-order magic
  block.U16(1);
  block.U16(0);
  block.U32(0xFFFFFFFF);  // section length not given
  block.U32(0xFFFFFFFF);
  const char app[] = "Tolvastra";
  block.Option(kOptionUserApp, app, sizeof app - 1);
  block.EndOptions();
  return block.Finish(kSectionHeader);
}

Bytes InterfaceDescription(const std::string& line) {
  Block block;
  block.U16(kRtuLinkType);
  block.U16(0);
  block.U32(0);  // no snap length
  if (!line.empty()) block.Option(kOptionName, line.data(), line.size());
  block.EndOptions();
  return block.Finish(kInterfaceDescription);
}

Bytes EnhancedPacket(const CapturedFrame& frame) {
  Block block;
  uint64_t time = static_cast<uint64_t>(frame.time_us);  // microseconds: the default resolution
  // Index of the interface this packet belongs to: the file describes just one.
  block.U32(0);
  // The high half goes first whatever the host's byte order.
  block.U32(static_cast<uint32_t>(time >> 32));
  block.U32(static_cast<uint32_t>(time));
  // Captured and original length are equal because frames are stored whole.
  block.U32(static_cast<uint32_t>(frame.bytes.size()));
  block.U32(static_cast<uint32_t>(frame.bytes.size()));
  block.Raw(frame.bytes.data(), frame.bytes.size());
  block.Pad();
  uint32_t flags = frame.from_master ? kOutbound : kInbound;
  block.Option(kOptionFlags, &flags, sizeof flags);
  block.EndOptions();
  return block.Finish(kEnhancedPacket);
}

Outcome WriteFailure(const std::string& path, int error) {
  return Outcome::Failure(query::kConnectionFailure,
                          "Could not save the capture file " + path + ": " + std::strerror(error));
}

}  // namespace

Outcome WriteCapture(const std::string& path, const std::string& line,
                     const std::vector<CapturedFrame>& frames) {
  // Built beside the target, so a failure part way leaves an earlier capture at |path| untouched.
  std::string temporary = path + ".part";
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(temporary.c_str(), "wb"), &std::fclose);
  if (!file) return WriteFailure(path, errno);
  auto put = [&](const Bytes& block) {
    return std::fwrite(block.data(), 1, block.size(), file.get()) == block.size();
  };
  bool written = put(SectionHeader()) && put(InterfaceDescription(line));
  for (size_t i = 0; written && i < frames.size(); ++i) written = put(EnhancedPacket(frames[i]));
  // fflush must come first: fsync can't reach bytes still in stdio's buffer.
  written = written && std::fflush(file.get()) == 0 && fsync(fileno(file.get())) == 0;
  // Saved before fclose, which may overwrite it.
  int error = errno;
  // Released so the deleter doesn't close the file again; the close is done by hand because it can
  // still report a failed write.
  FILE* raw = file.release();
  written = std::fclose(raw) == 0 && written;
  if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    // Only the rename can have failed here, and its errno must be read before remove changes it.
    if (written) error = errno;
    std::remove(temporary.c_str());
    return WriteFailure(path, error);
  }
  return Outcome::Success();
}

Result<std::vector<CapturedFrame>> ReadCapture(const std::string& path) {
  using Frames = Result<std::vector<CapturedFrame>>;
  char error[PCAP_ERRBUF_SIZE] = {};
  std::unique_ptr<pcap_t, void (*)(pcap_t*)> capture(pcap_open_offline(path.c_str(), error),
                                                     &pcap_close);
  if (!capture)
    return Frames::Failed(query::kInvalidArgument, "Cannot open " + path + ": " + error);
  if (pcap_datalink(capture.get()) != kRtuLinkType) {
    return Frames::Failed(query::kInvalidArgument,
                          path + " holds no Modbus RTU frames (link type " +
                              std::to_string(pcap_datalink(capture.get())) + ", not USER0)");
  }
  std::vector<CapturedFrame> frames;
  FrameSplitter splitter;
  pcap_pkthdr* header = nullptr;
  const u_char* data = nullptr;
  int got;
  while ((got = pcap_next_ex(capture.get(), &header, &data)) == 1) {
    CapturedFrame frame;
    frame.time_us = static_cast<int64_t>(header->ts.tv_sec) * 1'000'000 + header->ts.tv_usec;
    // Copied, because libpcap may reuse its buffer on the next call.
    frame.bytes.assign(data, data + header->caplen);
    // Each packet is one frame: the splitter says whether it asks or answers.
    splitter.Feed(frame.bytes.data(), frame.bytes.size(), frame.time_us);
    // One splitter serves the whole file, so it is flushed and emptied before the next packet is
    // fed.
    splitter.Flush(INT64_MAX, 0);
    // One request found in the packet is enough to mark it as the master's.
    for (const WireFrame& found : splitter.Take())
      frame.from_master = frame.from_master || found.kind == WireKind::kRequest;
    frames.push_back(std::move(frame));
  }
  // The end of the file also ends the loop, with another code; a read error discards the frames
  // gathered so far.
  if (got == PCAP_ERROR) {
    return Frames::Failed(query::kInvalidArgument,
                          "Cannot read " + path + ": " + pcap_geterr(capture.get()));
  }
  return Frames::Of(std::move(frames));
}

std::vector<CapturedFrame> FramesOfLog(const std::vector<TrafficRecord>& records) {
  std::vector<CapturedFrame> frames;
  for (const TrafficRecord& record : records) {
    // rfind from position 0 tests for a prefix, so records of other lines are skipped.
    if (!record.line || record.line->rfind("RTU", 0) != 0 || record.request.empty()) continue;
    // The record's time counts as the end of the exchange: at 5000 ms with a round trip of 12000
    // us, the request is placed at 4988000 us and the reply at 5000000.
    int64_t end_us = record.time_ms * 1000;
    frames.push_back({end_us - record.round_trip_us, record.request, true});
    if (record.reply_known && !record.reply.empty())
      frames.push_back({end_us, record.reply, false});
  }
  return frames;
}

}  // namespace modbus::listen
