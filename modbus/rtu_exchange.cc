#include "modbus/rtu_exchange.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "modbus/reply_check.h"

namespace modbus {

namespace {

using std::chrono::milliseconds;

constexpr auto kMinSilence = milliseconds(20);
constexpr auto kCopyMargin = milliseconds(10);
constexpr auto kFirstCopyWindow = milliseconds(60);
// How long a reply is remembered for telling its copy; copies come within a
// few tens of milliseconds.
constexpr auto kCopyMemory = milliseconds(200);
constexpr size_t kRecentReplies = 32;
constexpr size_t kTurnaroundsKept = 16;
constexpr int kUnansweredLifetimeTimeouts = 12;
constexpr int kUntrustworthyAfter = 5;
// Scheduling on a loaded machine moves a reply by a few milliseconds.
constexpr auto kUsualSlack = milliseconds(5);
// A device's own reply after a copy comes within its reply time; the
// slack covers the timing of our own reads.
constexpr auto kCopySlack = milliseconds(2);

int PollMs(RtuExchange::Clock::duration wait) {
  if (wait <= RtuExchange::Clock::duration::zero()) return 0;
  return static_cast<int>(std::chrono::ceil<milliseconds>(wait).count());
}

int Ms(RtuExchange::Clock::duration duration) {
  return static_cast<int>(std::chrono::duration_cast<milliseconds>(duration).count());
}

bool WriteAll(int fd, const Bytes& bytes) {
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd entry{fd, POLLOUT, 0};
      poll(&entry, 1, 10);
      continue;
    }
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  // The reply's clock starts when the last byte has left.
  tcdrain(fd);
  return true;
}

ExchangeOutcome Failed(ExchangeResult result) { return {result, 0, {}}; }

size_t ReplyLengthOf(const FrameRequest& request) {
  bool read = request.function == 3 || request.function == 4;
  return read ? 5u + 2u * static_cast<size_t>(request.count) : 8u;
}

}  // namespace

void ReplyWords(const Bytes& reply, int count, uint16_t* words) {
  for (int i = 0; i < count; ++i) {
    words[i] = static_cast<uint16_t>(reply[3 + 2 * i] << 8 | reply[4 + 2 * i]);
  }
}

RtuExchange::RtuExchange(int fd, int timeout_ms, int character_us)
    : fd_(fd), timeout_ms_(timeout_ms), character_us_(character_us) {}

void RtuExchange::Reopened(int fd, int timeout_ms, int character_us) {
  if (character_us != character_us_) {
    // Reply times were measured against the old characters' time.
    for (auto& [slave, state] : slaves_) {
      state.turnarounds.clear();
      state.quickest.reset();
    }
  }
  fd_ = fd;
  timeout_ms_ = timeout_ms;
  character_us_ = character_us;
  line_failed_ = false;
  buffer_.clear();
}

void RtuExchange::DeviceMoved(int from, int to) {
  auto it = slaves_.find(from);
  if (it == slaves_.end() || from == to) return;
  SlaveState& target = slaves_[to];
  target.turnarounds = it->second.turnarounds;
  target.quickest = it->second.quickest;
}

RtuExchange::Clock::duration RtuExchange::Timeout() const { return milliseconds(timeout_ms_); }

RtuExchange::Clock::duration RtuExchange::CharactersTime(size_t length) const {
  return std::chrono::microseconds(character_us_ * static_cast<long>(length));
}

RtuExchange::Clock::duration RtuExchange::UsualReplyTime(const SlaveState& state,
                                                         size_t length) const {
  if (state.turnarounds.empty()) return Clock::duration::zero();
  return *std::max_element(state.turnarounds.begin(), state.turnarounds.end()) +
         CharactersTime(length);
}

void RtuExchange::LearnReplyTime(SlaveState& state, size_t length, Clock::time_point replied_at,
                                 Clock::time_point sent) {
  const Clock::duration characters = CharactersTime(length);
  const Clock::duration soonest = replied_at - left_at_earliest_ - characters;
  state.quickest = std::min(state.quickest.value_or(soonest), soonest);
  Clock::duration turnaround = replied_at - sent - characters;
  state.turnarounds.push_back(std::max(turnaround, Clock::duration::zero()));
  if (state.turnarounds.size() > kTurnaroundsKept) state.turnarounds.pop_front();
}

bool RtuExchange::ReadUntil(Clock::time_point until) {
  while (!line_failed_) {
    pollfd entry{fd_, POLLIN, 0};
    int ready = poll(&entry, 1, PollMs(until - Clock::now()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) line_failed_ = true;
    if (ready <= 0) return !line_failed_;
    uint8_t chunk[256];
    ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      line_failed_ = true;
      return false;
    }
    buffer_.insert(buffer_.end(), chunk, chunk + n);
    buffer_changed_at_ = Clock::now();
    return true;  // the caller looks at what came before waiting more
  }
  return false;
}

void RtuExchange::NoteMisbehaviour() {
  ++report_.misbehaviours;
  if (report_.misbehaviours >= kUntrustworthyAfter) report_.untrustworthy = true;
}

void RtuExchange::NoteLate(int slave, SlaveState& state, Clock::time_point arrived) {
  Clock::duration late = arrived - state.first_unanswered;
  state.late = std::max(state.late, late);
  if (Ms(late) > report_.late_ms) {
    report_.late_ms = Ms(late);
    report_.late_slave = slave;
  }
  NoteMisbehaviour();
}

void RtuExchange::NoteStray(int slave, const Bytes& frame) {
  auto it = slaves_.find(slave);
  if (it == slaves_.end()) {
    NoteMisbehaviour();
    return;
  }
  SlaveState& state = it->second;
  if (state.unanswered > 0) {
    NoteLate(slave, state, buffer_changed_at_);
    --state.unanswered;
  } else if (auto copied =
                 std::find_if(state.recent.begin(), state.recent.end(),
                              [&](const auto& answered) { return answered.reply == frame; });
             copied != state.recent.end()) {
    report_.duplicates = true;
    copy_gap_ = std::max(copy_gap_, buffer_changed_at_ - copied->at);
    NoteMisbehaviour();
  } else {
    NoteMisbehaviour();
  }
}

void RtuExchange::Sort(const FrameRequest* request, const Bytes* request_frame,
                       Received* received) {
  static const FrameRequest kNone{};
  static const Bytes kNoFrame;
  while (true) {
    FoundFrame found =
        NextFrame(request ? *request : kNone, request_frame ? *request_frame : kNoFrame,
                  strip_echo_ && !received->echo, buffer_.data(), buffer_.size());
    if (found.kind == FrameKind::kIncomplete) return;
    if (found.offset > 0) {
      report_.noise = true;
      NoteMisbehaviour();
    }
    auto begin = buffer_.begin() + static_cast<long>(found.offset);
    Bytes frame(begin, begin + static_cast<long>(found.length));
    buffer_.erase(buffer_.begin(), begin + static_cast<long>(found.length));
    switch (found.kind) {
      case FrameKind::kEcho:
        report_.echo = true;
        received->echo = true;
        break;
      case FrameKind::kReply:
      case FrameKind::kException:
        received->candidates.push_back({std::move(frame), buffer_changed_at_});
        break;
      default:
        NoteStray(found.slave, frame);
    }
  }
}

void RtuExchange::Unanswered(SlaveState& state, Clock::time_point sent) {
  if (state.unanswered == 0) state.first_unanswered = sent;
  ++state.unanswered;
  state.last_unanswered = sent;
}

bool RtuExchange::Believable(const SlaveState& state, const Received& received,
                             Clock::time_point sent) const {
  if (received.candidates.size() != 1 || state.turnarounds.empty()) return false;
  // The typical time, not the longest: one reply slowed by a busy computer
  // must not widen what a late reply may slip through.
  std::vector<Clock::duration> sorted(state.turnarounds.begin(), state.turnarounds.end());
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2),
                   sorted.end());
  Clock::duration typical =
      sorted[sorted.size() / 2] + CharactersTime(received.first().frame.size());
  return received.first().at - sent <= typical * 2 + kUsualSlack;
}

void RtuExchange::Guard(int slave, SlaveState& state, bool scanning) {
  if (state.unanswered == 0) return;
  Clock::time_point now = Clock::now();
  bool late_known = state.late > Clock::duration::zero();
  // Past twice the device's known lateness (or, not knowing it, twelve
  // time-outs) a reply is no longer waited for.
  Clock::duration lifetime = late_known ? std::max(Timeout() * 2, state.late * 2)
                                        : Timeout() * kUnansweredLifetimeTimeouts;
  if (now - state.last_unanswered > lifetime) {
    state.unanswered = 0;
    return;
  }
  // A scan goes on at once; a reply to its last request shows by its address.
  if (scanning && !late_known) return;
  Clock::duration silence =
      std::max<Clock::duration>(std::chrono::microseconds(character_us_ * 7 / 2), kMinSilence);
  Clock::duration watch = std::max(Timeout() * 2, state.late * 5 / 4) + silence;
  Clock::time_point until = state.last_unanswered + watch;
  Received none;
  do {
    ReadUntil(until);
    Sort(nullptr, nullptr, &none);
  } while (Clock::now() < until && !line_failed_);
  // Whatever came before the wait ended answered something earlier. The
  // next reply is still proven: a reply may be later than any seen before.
  buffer_.clear();
  (void)slave;
}

bool RtuExchange::LooksCopied(const SlaveState& state, const Bytes& reply,
                              const Bytes& request) const {
  Clock::time_point now = Clock::now();
  return std::any_of(state.recent.begin(), state.recent.end(), [&](const auto& answered) {
    return answered.reply == reply && answered.request != request &&
           now - answered.at < kCopyMemory;
  });
}

std::optional<size_t> RtuExchange::ChooseReply(const SlaveState& state, const Received& received,
                                               const Bytes& request) const {
  const std::vector<Candidate>& all = received.candidates;
  std::vector<size_t> timely;
  for (size_t i = 0; i < all.size(); ++i)
    if (!all[i].too_early) timely.push_back(i);
  if (timely.empty()) return std::nullopt;
  const Bytes& last = all[timely.back()].frame;
  if (std::all_of(timely.begin(), timely.end(), [&](size_t i) { return all[i].frame == last; }))
    return timely.back();
  std::optional<size_t> own;
  for (size_t i : timely) {
    if (LooksCopied(state, all[i].frame, request)) continue;
    if (own && all[*own].frame != all[i].frame) return std::nullopt;
    own = i;
  }
  return own;
}

void RtuExchange::Remember(SlaveState& state, const Bytes& request, const Bytes& reply,
                           Clock::time_point at) {
  state.recent.push_back({request, reply, at});
  if (state.recent.size() > kRecentReplies) state.recent.pop_front();
}

void RtuExchange::ListenForCopy(const Bytes& reply, Clock::time_point replied_at) {
  Clock::time_point until =
      replied_at +
      (copy_gap_ > Clock::duration::zero() ? copy_gap_ + kCopyMargin : kFirstCopyWindow);
  while (Clock::now() < until && ReadUntil(until)) {
    size_t at = 0;
    while (buffer_.size() - at >= reply.size() &&
           !std::equal(reply.begin(), reply.end(), buffer_.begin() + static_cast<long>(at))) {
      ++at;
    }
    if (buffer_.size() - at >= reply.size()) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(at + reply.size()));
      copy_gap_ = std::max(copy_gap_, buffer_changed_at_ - replied_at);
      return;
    }
  }
}

bool RtuExchange::CameTooEarly(const SlaveState& state, const Candidate& candidate) const {
  if (!state.quickest) return false;
  Clock::duration soonest = *state.quickest;
  if (state.turnarounds.size() < kTurnaroundsKept / 2) {
    // A few replies slowed by a busy computer must not set the bound; the
    // wire alone does, where replies have been seen to take their
    // characters' time: none ends before its request has left.
    if (soonest < Clock::duration::zero()) return false;
    soonest = Clock::duration::zero();
  }
  return candidate.at <
         left_at_earliest_ + soonest + CharactersTime(candidate.frame.size()) - kCopySlack;
}

RtuExchange::Clock::time_point RtuExchange::CopyWindowEnd(const SlaveState& state,
                                                          const Candidate& candidate,
                                                          const Bytes& request_frame,
                                                          Clock::time_point sent) const {
  const Clock::duration usual = UsualReplyTime(state, candidate.frame.size());
  if (usual == Clock::duration::zero()) return Clock::time_point::max();
  // Were it a copy, this request's own reply would follow within this
  // device's reply time after the request has left.
  if (!report_.duplicates) return std::max(candidate.at, sent) + usual + kCopySlack;
  // A line known to copy replies is given more: a device held up sends what
  // it owes on waking, the copy first, and may only then take the request,
  // so its own reply can follow the copy by the whole exchange, twice over
  // for a device held up again.
  return candidate.at + 2 * (CharactersTime(request_frame.size()) + usual) + kCopySlack;
}

bool RtuExchange::Send(const Bytes& request_frame, Clock::time_point* sent) {
  const Clock::time_point started = Clock::now();
  if (!WriteAll(fd_, request_frame)) line_failed_ = true;
  // Draining may return before the bytes are on the wire (a pseudo-terminal
  // at once, a USB adapter when its buffer took them); they cannot have left
  // before their characters' time. Nor can this thread's being held up
  // after the write make them leave later than that.
  left_at_earliest_ = started + CharactersTime(request_frame.size());
  *sent = std::max(Clock::now(), left_at_earliest_);
  return !line_failed_;
}

void RtuExchange::Collect(const FrameRequest& request, const Bytes& request_frame, bool doubtful,
                          const SlaveState& state, Clock::time_point sent, Received* received) {
  const Clock::time_point deadline = sent + Timeout();
  Clock::time_point listen_until = deadline;
  size_t looked_at = 0;
  while (true) {
    Sort(&request, &request_frame, received);
    for (; !doubtful && looked_at < received->candidates.size(); ++looked_at) {
      Candidate& candidate = received->candidates[looked_at];
      if (!LooksCopied(state, candidate.frame, request_frame)) {
        // Our own reply: what came before it were copies.
        return;
      }
      received->copy_suspected = true;
      // A copy for certain when it came before this request's own reply
      // could: that one is still to come, by the time-out.
      candidate.too_early = CameTooEarly(state, candidate);
      if (!candidate.too_early)
        listen_until = std::min(deadline, CopyWindowEnd(state, candidate, request_frame, sent));
    }
    if (Clock::now() >= listen_until || !ReadUntil(listen_until)) return;
  }
}

ExchangeOutcome RtuExchange::Exchange(const FrameRequest& request, bool scanning) {
  ExchangeOutcome outcome = ExchangeOnLine(request, scanning);
  const bool replied =
      outcome.result == ExchangeResult::kOk || outcome.result == ExchangeResult::kException;
  quiet_since_ = replied ? buffer_changed_at_ : Clock::now();
  return outcome;
}

ExchangeOutcome RtuExchange::ExchangeOnLine(const FrameRequest& request, bool scanning) {
  SlaveState& state = slaves_[request.slave];
  Guard(request.slave, state, scanning);
  // What lies on the line before the request answers none of it.
  Received stray;
  ReadUntil(Clock::now());
  Sort(nullptr, nullptr, &stray);
  buffer_.clear();
  if (line_failed_) return Failed(ExchangeResult::kLineError);

  const Bytes request_frame = RtuFrame(request.slave, RequestPdu(request));
  Clock::time_point sent;
  if (!Send(request_frame, &sent)) return Failed(ExchangeResult::kLineError);
  // With a request unanswered every reply in the window is gathered.
  const bool doubtful = state.unanswered > 0;
  Received received;
  Collect(request, request_frame, doubtful, state, sent, &received);
  if (line_failed_) return Failed(ExchangeResult::kLineError);
  if (received.candidates.empty()) {
    const size_t came = buffer_.size();
    bool bytes_came = came > 0;
    buffer_.clear();
    if (bytes_came) {
      report_.noise = true;
      NoteMisbehaviour();
    }
    Unanswered(state, sent);
    if (!bytes_came) return Failed(ExchangeResult::kTimeout);
    return Failed(came < ReplyLengthOf(request) ? ExchangeResult::kCutShort
                                                : ExchangeResult::kBadReply);
  }
  // A read is always asked again: its reply's timing proves nothing while
  // the device may still answer an earlier request. A write's confirmation
  // cannot be asked again, so its timing has to do.
  const bool is_read = request.function == 3 || request.function == 4;
  if (doubtful && (is_read || !Believable(state, received, sent))) {
    // The same request asked again: a device answering in time repeats the
    // reply, which proves it its own (or one with the same bytes, which
    // carries the same values).
    // Only a read's reply carries what it answers; write confirmations
    // of the same register are alike.
    Received again;
    bool confirmed = is_read && received.candidates.size() == 1 && Send(request_frame, &sent);
    if (confirmed) {
      Collect(request, request_frame, true, state, sent, &again);
      confirmed = again.candidates.size() == 1 && again.first().frame == received.first().frame;
    }
    if (line_failed_) return Failed(ExchangeResult::kLineError);
    if (!confirmed) {
      NoteLate(request.slave, state, received.first().at);
      state.unanswered = 0;
      Unanswered(state, sent);  // ours may still come
      return Failed(ExchangeResult::kUnproven);
    }
    received = again;
  }
  const std::optional<size_t> chosen = ChooseReply(state, received, request_frame);
  const auto& all = received.candidates;
  const bool early =
      std::any_of(all.begin(), all.end(), [](const Candidate& c) { return c.too_early; });
  if (all.size() >= 2 || early) {
    // Replies that came twice, or repeat one to another request: copies.
    const bool copies = std::any_of(all.begin(), all.end(), [&](const Candidate& c) {
      return c.too_early || LooksCopied(state, c.frame, request_frame) ||
             (&c != &all.front() && c.frame == all.front().frame);
    });
    if (copies) report_.duplicates = true;
    NoteMisbehaviour();
  }
  if (!chosen) {
    // Ours may be among them or still to come.
    Unanswered(state, sent);
    return Failed(ExchangeResult::kUnproven);
  }
  // Believed: the earlier requests went unanswered.
  state.unanswered = 0;
  const Bytes reply = received.candidates[*chosen].frame;
  const Clock::time_point replied_at = received.candidates[*chosen].at;
  if (!doubtful && received.candidates.size() == 1 && !received.copy_suspected)
    LearnReplyTime(state, reply.size(), replied_at, sent);
  Remember(state, request_frame, reply, replied_at);
  if (report_.duplicates) ListenForCopy(reply, replied_at);
  if (received.echo && !strip_echo_) return Failed(ExchangeResult::kEcho);
  if (reply[1] & 0x80) return {ExchangeResult::kException, reply[2], reply};
  return {ExchangeResult::kOk, 0, reply};
}

}  // namespace modbus
