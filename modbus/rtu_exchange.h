// One Modbus RTU request and its reply, read frame by frame from the serial
// line's descriptor, so that a value is only reported when its reply is
// shown to belong to its request (reply_check.h for the frame itself).
//
// The proof, per slave, is a state machine (SlaveState::phase):
//
//   kInStep  nothing is owed (a slave not yet asked). A request's first reply that fits is taken,
//            after the copy checks below; a request that gets none leaves
//            the slave kOwing, the request as the newest one owed.
//   kOwing   a request went unanswered and the device may still answer it;
//            that late reply cannot be told from the next one (same slave,
//            function and length). Before the slave is asked again the line
//            is watched from the newest owed request for the owed watch
//            (twice the time-out, or the learnt lateness and a quarter more)
//            and what arrives is dropped (the watch goes on after each
//            arrival, up to the untellable bound), its time after the newest
//            owed request being the device's lateness. Then:
//            - a read's reply is asked for once more. The second reply,
//              alone, is taken when the line then stays free of a third
//              with other bytes until the second's time after the newest
//              owed request, and a quarter more, has passed again: had the
//              two answered earlier requests, this one's own (or the
//              first's) would come by then. On a line that copies replies a
//              second alike is refused: it may be the first one's copy. A
//              write's confirmation, which cannot be asked again, is taken
//              when it came alone as soon as this device's replies do.
//              Proven: kInStep (kSettling, one seen late). Not proven:
//              kUnproven, still kOwing, the newest owed request being the
//              last one sent.
//            - past the untellable bound below after the newest owed
//              request nothing is owed any more: kInStep.
//   kSettling proven again after being seen late: the reply still owed may
//            come, with the lateness it had, until the untellable bound after
//            the newest owed request. No watch before a request, but every
//            reply is proven as in kOwing (the third listened for one
//            time-out). Past the bound: kInStep. A device never seen late
//            (one back from silence) goes straight to kInStep.
//   closed   Closed() forgets every slave's lateness, reply times and
//            replies, and the line's report; a slave kOwing or kSettling at
//            the close stays so from its newest request, its lateness
//            unknown, and one seen late settles until the bound after its
//            newest owed request, so a late reply after the reopen is still
//            not taken.
//
// Lateness is measured from the newest owed request and never taken above
// the untellable bound; each proven reply halves it. A device back from a
// long silence is in step after its first proven reply. Two frames alike
// that no request took, closer together than the device's requests went
// out, show the line copying replies. A scan, which asks
// each address once or twice, does not wait for a device never seen late:
// other slaves' replies are told apart by their address. Every rule's figure
// is in ProofTiming.
//
// Duplicates: a whole reply found on the line before a request is sent,
// equal to one of its slave's last replies, is a copy. So is a reply equal
// to a recent one to another request that ends before this request's own
// reply can: ours is waited for, up to the time-out. Any other such reply
// is only believed when no second reply follows by the latest time this
// device's replies of that length come; the listening overlaps the pause
// before the device's next request. Once a line has shown a copy, after
// every reply it is listened to briefly for the next one. A line that is
// both late and copying cannot be told at all: its replies are refused as
// unproven and the report names the time-out that would keep the device's
// replies within their own request's window.
//
// What RTU cannot tell: a device that, instead of answering, replays an
// earlier reply of the same length to the same request; a copy that comes
// just when the device's own reply is due while that reply, this once, comes
// later than the listening; a device whose lateness falls by more than a
// quarter from one request to the next; and a reply later than twelve
// time-outs after the newest owed request.
//
// Direction control: with RTS direction on, RTS is raised before each frame
// and dropped once it has left: drained, and no sooner than its characters'
// time after the write began.
//
// Thread rule: one thread at a time (the session calls it under its lock).
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "modbus/frame_bytes.h"
#include "modbus/rtu_line.h"

namespace modbus {

// Every timing rule of the proof. Figures "in time-outs" multiply the line's
// response time-out; percentages scale a measured time.
struct ProofTiming {
  using ms = std::chrono::milliseconds;
  // A device gets twice the time-out to begin a reply it owes.
  int owed_watch_timeouts = 2;
  // A device known to be late is watched for that long and a quarter more.
  int late_watch_percent = 125;
  // What is owed is given up this many time-outs after the newest owed
  // request, also the most lateness that is learnt: a later reply cannot
  // be told.
  int untellable_timeouts = 12;
  // Each proven reply divides the learnt lateness by this.
  int lateness_decay_divisor = 2;
  // A lateness below this share of the time-out is forgotten.
  int lateness_floor_percent = 10;
  // The quiet that ends a frame: 3.5 characters (in half characters), but
  // no less than a converter's burst (latency timers hold bytes up to 16 ms).
  int frame_end_half_characters = 7;
  ms min_silence{20};
  // After a second differing reply: listened for a third until the second's
  // time after the first request, this share of it.
  int third_reply_percent = 125;
  // A write's single confirmation is believed within this share of the
  // device's typical reply time, and the slack for a loaded machine.
  int believable_percent = 200;
  ms usual_slack{5};
  // Copies: listened for after a reply, with the longest gap seen and this
  // margin, or the first window on a line not yet seen to copy; a reply is
  // remembered for telling its copy this long.
  ms copy_margin{10};
  ms first_copy_window{60};
  ms copy_memory{200};
  // A device's own reply after a copy comes within its reply time; the
  // slack covers the timing of our own reads.
  ms copy_slack{2};
  // Two frames alike, neither believed, are a reply and its copy when they
  // came closer together than this share of the closest two of the device's
  // last requests went out.
  int copy_spacing_percent = 90;
  size_t spacing_requests = 8;
  size_t recent_replies = 32;
  // Only recent reply times count, so one reply slowed by a busy computer
  // does not slow every later exchange.
  size_t turnarounds_kept = 16;
  // Misbehaviours until the line is reported untrustworthy.
  int untrustworthy_after = 5;
  // A late-and-copying line needs a time-out that covers the lateness and
  // this share again, rounded up to this step.
  int needed_timeout_percent = 125;
  ms needed_timeout_step{50};
};

inline constexpr ProofTiming kProofTiming{};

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
  int late_ms = 0;          // how late, after the newest request it may answer
  int misbehaviours = 0;    // late, copied, unproven and stray replies, noise
  bool untrustworthy = false;
  // Replies come late and twice: which reply answers which request cannot
  // be told. |needed_timeout_ms|: the time-out that would hold the late
  // device's replies within their own request's window.
  bool late_and_copied = false;
  int needed_timeout_ms = 0;
};

class RtuExchange {
 public:
  using Clock = RtuLine::Clock;
  // |line|: the configured serial line; |character_us|: one character's time.
  RtuExchange(std::unique_ptr<RtuLine> line, int timeout_ms, int character_us);
  // The line was opened again (settings may differ). Only what Closed()
  // kept stays.
  void Reopened(std::unique_ptr<RtuLine> line, int timeout_ms, int character_us);
  // The line is closed: what was learnt of it goes (see above).
  void Closed();
  // RTS raised around every frame; null for none.
  void UseRtsDirection(std::unique_ptr<ModemLines> modem) { modem_ = std::move(modem); }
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
  // The longest one Exchange() can take on this line (the bound every wait
  // of the proof keeps), for frames of up to |longest_frame| bytes.
  Clock::duration LongestExchange(size_t longest_frame = 256) const;

 private:
  struct SlaveState {
    enum class Phase { kInStep, kOwing, kSettling };
    Phase phase = Phase::kInStep;
    Clock::time_point newest_owed;   // the last request whose reply may still come
    Clock::time_point settle_until;  // kSettling: a late reply owed may come until then
    Clock::duration late{};          // learnt lateness, capped and decaying
    // The most an unproven reply may have been late by: for the report.
    Clock::duration late_seen{};
    // The times the last believed replies took, less the replies' own
    // characters: the device's turnaround as our clock sees it.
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
    std::deque<Answered> recent;         // the last few believed replies
    std::deque<Clock::time_point> sent;  // when the last requests went out
    bool owing() const { return phase == Phase::kOwing; }
    bool doubtful() const { return phase != Phase::kInStep; }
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
  // A frame of |state|'s slave that no request took: a second one alike
  // soon after shows the line copying. True when it is such a copy.
  void NoteSent(SlaveState& state, Clock::time_point sent);
  bool NoteUnclaimed(const SlaveState& state, const Bytes& frame, Clock::time_point at);
  void NoteLate(int slave, SlaveState& state, Clock::time_point arrived);
  void NoteMisbehaviour();
  // kOwing: watches the line before the slave is asked again.
  void Guard(SlaveState& state, bool scanning);
  // A kOwing slave's read reply asked for once more (see above).
  bool ProvenByAskingAgain(const FrameRequest& request, const Bytes& request_frame,
                           SlaveState& state, Clock::time_point* sent, Received* received);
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
  void Owe(SlaveState& state, Clock::time_point sent);
  // Proven: nothing owed, and the learnt lateness decays.
  void InStep(SlaveState& state);
  // A single write confirmation while |state| owed: believed when it came
  // as soon as this device's replies typically do.
  bool Believable(const SlaveState& state, const Received& received, Clock::time_point sent) const;
  // The line late and copying: named, with the time-out it would need.
  void NoteLateAndCopied(const SlaveState& state);
  Clock::duration Timeout() const;
  Clock::duration UntellableAfter() const;
  Clock::duration Silence() const;
  Clock::duration OwedWatch(const SlaveState& state) const;
  Clock::duration OwedLifetime(const SlaveState& state) const;
  // How long |length| characters take on the line.
  Clock::duration CharactersTime(size_t length) const;
  // How long a believed reply of |length| bytes from |state| may take.
  Clock::duration UsualReplyTime(const SlaveState& state, size_t length) const;
  // A believed reply of |length| bytes came at |replied_at| to the request
  // just sent, whose sending returned at |sent|.
  void LearnReplyTime(SlaveState& state, size_t length, Clock::time_point replied_at,
                      Clock::time_point sent);

  std::unique_ptr<RtuLine> line_;
  std::unique_ptr<ModemLines> modem_;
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
  using Answered = SlaveState::Answered;
  std::deque<Answered> recent_strays_;  // whole frames that answered nothing we asked
  LineReport report_;
};

// The words a read's reply frame carries, for |count| registers.
void ReplyWords(const Bytes& reply, int count, uint16_t* words);

}  // namespace modbus
