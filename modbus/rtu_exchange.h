// One Modbus RTU request and its reply, read frame by frame from the serial
// line's descriptor, so that a value is only reported when its reply is
// shown to belong to its request (reply_check.h for the frame itself).
//
// Timing, per slave: a request that got no reply leaves its slave with an
// unanswered request, since the device may still answer it. A reply that
// arrives while its slave has one cannot be told from the late one (same
// slave, function and length): the whole time-out is listened to, and a
// read's reply is believed only when the same request asked once more brings
// the same reply alone (a write's, which cannot be asked again, when it was
// alone and came as soon as this device's replies typically do); otherwise
// it is refused as unproven and its timing gives the device's lateness. Once a device's lateness is
// known, after every failure the line is watched that long (and a quarter more) before that slave
// is asked again, and whatever arrives is dropped. A scan, which asks each address once or twice,
// does not wait for a device never seen late: other slaves' replies are told apart by their
// address.
//
// Duplicates: a whole reply found on the line before a request is sent,
// equal to one of its slave's last replies, is a copy. So is a reply equal
// to a recent one to another request that ends before this request's own
// reply can: ours is waited for, up to the time-out. Any other such reply
// is only believed when no second reply follows by the latest time this
// device's replies of that length come; the listening overlaps the pause
// before the device's next request. Once a line has shown a copy, after
// every reply it is listened to briefly for the next one.
//
// What RTU cannot tell: a device that, instead of answering, replays an
// earlier reply of the same length to the same request; a copy that comes
// just when the device's own reply is due while that reply, this once, comes
// later than the listening; and a reply later than twelve time-outs after
// the last unanswered request.
//
// Thread rule: one thread at a time (the session calls it under its lock).
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "modbus/frame_bytes.h"

namespace modbus {

enum class ExchangeResult {
  kOk,
  kException,  // the device refused (|exception_code|)
  kTimeout,    // nothing answered
  kBadReply,   // bytes enough for the reply came, but no whole one (bad CRC)
  kCutShort,   // fewer bytes came than the reply needs
  kEcho,       // the line returned the request's own bytes; echo is not being stripped
  kUnproven,   // a reply came that may answer an earlier request
  kLineError,  // the port failed (adapter gone)
};

struct ExchangeOutcome {
  ExchangeResult result = ExchangeResult::kTimeout;
  int exception_code = 0;
  Bytes reply;  // the whole reply frame (kOk, kException)
};

// What the line has shown since it was opened.
struct LineReport {
  bool echo = false;        // requests came back before their replies
  bool duplicates = false;  // replies came twice
  bool noise = false;       // bytes belonging to no frame
  int late_slave = 0;       // the device whose reply came latest after its request
  int late_ms = 0;          // how late, after the request was sent
  int misbehaviours = 0;    // late, copied, unproven and stray replies, noise
  bool untrustworthy = false;
};

class RtuExchange {
 public:
  using Clock = std::chrono::steady_clock;
  // |fd|: the configured serial line; |character_us|: one character's time.
  RtuExchange(int fd, int timeout_ms, int character_us);
  // The line was opened again (|fd|, settings may differ). What is known of
  // the devices stays: a late reply does not care that the port was closed.
  void Reopened(int fd, int timeout_ms, int character_us);
  // The line is closed.
  void Closed() { fd_ = -1; }
  // The device at |from| now answers at |to|: its reply times go with it.
  // What is unanswered at |to| stays: a reply asked there before the move
  // may still come.
  void DeviceMoved(int from, int to);

  // Sends |request| and waits for its reply. |scanning|: see above.
  ExchangeOutcome Exchange(const FrameRequest& request, bool scanning);
  // Takes (true) or refuses (false, the default) a line that echoes.
  void StripEcho(bool strip) { strip_echo_ = strip; }
  const LineReport& Report() const { return report_; }
  // When the line last carried bytes for us: a reply's last byte, or, after
  // a failure, the end of the exchange. Pauses that pace a slow device count
  // from here, so time spent listening for a copy is part of them.
  Clock::time_point QuietSince() const { return quiet_since_; }

 private:
  struct SlaveState {
    int unanswered = 0;                  // requests whose reply may still come
    Clock::time_point first_unanswered;  // oldest request whose reply may still come
    Clock::time_point last_unanswered;   // newest one
    Clock::duration late{};              // longest lateness seen
    // The times the last believed replies took, less the replies' own
    // characters: the device's turnaround as our clock sees it. Only recent
    // ones count, so one reply slowed by a busy computer does not slow
    // every later exchange.
    std::deque<Clock::duration> turnarounds;
    // The quickest any believed reply came, counted from the soonest its
    // request can have left and not rounded up to zero (a pseudo-terminal
    // carries no character times): a reply cannot come sooner than the
    // device has ever answered.
    std::optional<Clock::duration> quickest;
    struct Answered {
      Bytes request;
      Bytes reply;
      Clock::time_point at;
    };
    std::deque<Answered> recent;  // the last few believed replies
  };
  struct Candidate {
    Bytes frame;
    Clock::time_point at;
    bool too_early = false;  // a copy that came before this request's own reply can
  };
  // Every whole frame that fits the request, in the order it came.
  struct Received {
    std::vector<Candidate> candidates;
    bool echo = false;
    bool copy_suspected = false;  // one repeats a recent reply to another request
    const Candidate& first() const { return candidates.front(); }
  };

  ExchangeOutcome ExchangeOnLine(const FrameRequest& request, bool scanning);
  bool Send(const Bytes& request_frame, Clock::time_point* sent);
  // Gathers the replies to a request sent at |sent|: the first one, or
  // (|doubtful|, or the first looks copied) all until the time-out.
  void Collect(const FrameRequest& request, const Bytes& request_frame, bool doubtful,
               const SlaveState& state, Clock::time_point sent, Received* received);
  // Reads what arrives until |until| (at least once, without waiting, when
  // it has passed); false when the line failed.
  bool ReadUntil(Clock::time_point until);
  // Takes every whole frame off the buffer that answers none of our
  // requests (the request is |request|, or none) and files its evidence.
  void Sort(const FrameRequest* request, const Bytes* request_frame, Received* received);
  void NoteStray(int slave, const Bytes& frame);
  void NoteLate(int slave, SlaveState& state, Clock::time_point arrived);
  void NoteMisbehaviour();
  void Guard(int slave, SlaveState& state, bool scanning);
  void ListenForCopy(const Bytes& reply, Clock::time_point replied_at);
  // |reply| repeats a recent reply of |state| to another request.
  bool LooksCopied(const SlaveState& state, const Bytes& reply, const Bytes& request) const;
  // Which of the candidates answers the request: the one that is no copy,
  // or any when all carry the same bytes; none when that cannot be told.
  std::optional<size_t> ChooseReply(const SlaveState& state, const Received& received,
                                    const Bytes& request) const;
  // |candidate| came before any reply of this device to the request just
  // sent could (once enough replies have shown how soon that is).
  bool CameTooEarly(const SlaveState& state, const Candidate& candidate) const;
  // How long a reply that looks copied is held for a second one to follow.
  Clock::time_point CopyWindowEnd(const SlaveState& state, const Candidate& candidate,
                                  const Bytes& request_frame, Clock::time_point sent) const;
  void Remember(SlaveState& state, const Bytes& request, const Bytes& reply, Clock::time_point at);
  void Unanswered(SlaveState& state, Clock::time_point sent);
  // A single write confirmation while |state| had unanswered requests:
  // believed when it came as soon as this device's replies typically do.
  bool Believable(const SlaveState& state, const Received& received, Clock::time_point sent) const;
  Clock::duration Timeout() const;
  // How long |length| characters take on the line.
  Clock::duration CharactersTime(size_t length) const;
  // How long a believed reply of |length| bytes from |state| may take.
  Clock::duration UsualReplyTime(const SlaveState& state, size_t length) const;
  // A believed reply of |length| bytes came at |replied_at| to the request
  // just sent, whose sending returned at |sent|.
  void LearnReplyTime(SlaveState& state, size_t length, Clock::time_point replied_at,
                      Clock::time_point sent);

  int fd_;
  int timeout_ms_;
  int character_us_;
  bool strip_echo_ = false;
  bool line_failed_ = false;
  Bytes buffer_;
  Clock::time_point buffer_changed_at_;
  Clock::time_point quiet_since_;
  Clock::time_point left_at_earliest_;  // the soonest the last request can have left
  Clock::duration copy_gap_{};          // longest gap before a copy seen
  std::map<int, SlaveState> slaves_;
  LineReport report_;
};

// The words a read's reply frame carries, for |count| registers.
void ReplyWords(const Bytes& reply, int count, uint16_t* words);

}  // namespace modbus
