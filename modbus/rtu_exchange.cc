#include "modbus/rtu_exchange.h"

#include <algorithm>
#include <cerrno>

#include "modbus/reply_check.h"

namespace modbus {

namespace {

using std::chrono::milliseconds;
constexpr const ProofTiming& kT = kProofTiming;

int Ms(RtuExchange::Clock::duration duration) {
  return static_cast<int>(std::chrono::duration_cast<milliseconds>(duration).count());
}

RtuExchange::Clock::duration Percent(RtuExchange::Clock::duration d, int percent) {
  return d * percent / 100;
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

RtuExchange::RtuExchange(std::unique_ptr<RtuLine> line, int timeout_ms, int character_us)
    : line_(std::move(line)), timeout_ms_(timeout_ms), character_us_(character_us) {}

void RtuExchange::Closed() {
  // A late reply does not care that the port was closed: what is owed stays
  // owed, but nothing measured on this line outlives it.
  for (auto it = slaves_.begin(); it != slaves_.end();) {
    SlaveState& state = it->second;
    if (!state.doubtful()) {
      it = slaves_.erase(it);
      continue;
    }
    SlaveState kept;
    kept.phase = state.phase;
    kept.newest_owed = state.newest_owed;
    kept.settle_until = state.late > Clock::duration::zero() ? state.newest_owed + UntellableAfter()
                                                             : state.settle_until;
    state = std::move(kept);
    ++it;
  }
  copy_gap_ = {};
  recent_strays_.clear();
  report_ = {};
  buffer_.clear();
  line_.reset();
  modem_.reset();
}

void RtuExchange::Reopened(std::unique_ptr<RtuLine> line, int timeout_ms, int character_us) {
  if (line_) Closed();
  line_ = std::move(line);
  timeout_ms_ = timeout_ms;
  character_us_ = character_us;
  line_failed_ = false;
}

void RtuExchange::DeviceMoved(int from, int to) {
  auto it = slaves_.find(from);
  if (it == slaves_.end() || from == to) return;
  SlaveState& target = slaves_[to];
  target.turnarounds = it->second.turnarounds;
  target.quickest = it->second.quickest;
}

RtuExchange::Clock::duration RtuExchange::Timeout() const { return milliseconds(timeout_ms_); }

RtuExchange::Clock::duration RtuExchange::UntellableAfter() const {
  return Timeout() * kT.untellable_timeouts;
}

RtuExchange::Clock::duration RtuExchange::Silence() const {
  return std::max<Clock::duration>(
      std::chrono::microseconds(character_us_ * kT.frame_end_half_characters / 2), kT.min_silence);
}

RtuExchange::Clock::duration RtuExchange::OwedWatch(const SlaveState& state) const {
  return std::max(Timeout() * kT.owed_watch_timeouts, Percent(state.late, kT.late_watch_percent)) +
         Silence();
}

RtuExchange::Clock::duration RtuExchange::OwedLifetime(const SlaveState&) const {
  // Not the learnt lateness: measured from the newest owed request it may
  // fall short of the device's.
  return UntellableAfter();
}

RtuExchange::Clock::duration RtuExchange::LongestExchange(size_t longest_frame) const {
  // The owed watch (the learnt lateness is capped), sending and the whole
  // window twice (asked again), the listening for a third reply (the bound
  // caps the lateness it allows for), and the listening for a copy.
  const Clock::duration frame = CharactersTime(longest_frame);
  const Clock::duration watch = UntellableAfter() + Silence();
  const Clock::duration window = frame + Timeout() + frame;
  const Clock::duration third = Percent(UntellableAfter(), kT.third_reply_percent) + Silence();
  const Clock::duration copy =
      std::max<Clock::duration>(kT.copy_memory, kT.first_copy_window) + kT.copy_margin;
  return watch + 2 * window + third + copy;
}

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
  if (state.turnarounds.size() > kT.turnarounds_kept) state.turnarounds.pop_front();
}

bool RtuExchange::ReadUntil(Clock::time_point until) {
  if (!line_) line_failed_ = true;
  while (!line_failed_) {
    RtuLine::Wait ready = line_->WaitReadable(until);
    if (ready == RtuLine::Wait::kFailed) line_failed_ = true;
    if (ready != RtuLine::Wait::kReadable) return !line_failed_;
    uint8_t chunk[256];
    ssize_t n = line_->Read(chunk, sizeof chunk);
    if (n == 0) continue;
    if (n < 0) {
      line_failed_ = true;
      return false;
    }
    buffer_.insert(buffer_.end(), chunk, chunk + n);
    buffer_changed_at_ = line_->Now();
    return true;  // the caller looks at what came before waiting more
  }
  return false;
}

void RtuExchange::NoteMisbehaviour() {
  ++report_.misbehaviours;
  if (report_.misbehaviours >= kT.untrustworthy_after) report_.untrustworthy = true;
}

void RtuExchange::NoteLate(int slave, SlaveState& state, Clock::time_point arrived) {
  // From the newest owed request: the least the device can be late by. A
  // reply later than the bound cannot be told, so none is learnt above it.
  Clock::duration late = std::min(arrived - state.newest_owed, UntellableAfter());
  state.late = std::max(state.late, late);
  if (Ms(late) > report_.late_ms) {
    report_.late_ms = Ms(late);
    report_.late_slave = slave;
  }
  NoteLateAndCopied(state);
  NoteMisbehaviour();
}

void RtuExchange::NoteSent(SlaveState& state, Clock::time_point sent) {
  state.sent.push_back(sent);
  if (state.sent.size() > kT.spacing_requests) state.sent.pop_front();
}

bool RtuExchange::NoteUnclaimed(const SlaveState& state, const Bytes& frame, Clock::time_point at) {
  // The same frame twice, neither believed, closer together than any two
  // requests to the device went out: one is a copy. (Replies alike to two
  // requests, from a device with constant values, are as far apart as the
  // requests.)
  Clock::duration closest = kT.copy_memory;
  for (size_t i = 1; i < state.sent.size(); ++i)
    closest = std::min(closest, state.sent[i] - state.sent[i - 1]);
  closest = Percent(closest, kT.copy_spacing_percent);
  const bool copy =
      std::any_of(recent_strays_.begin(), recent_strays_.end(), [&](const Answered& seen) {
        // Frames are noted in any order: the first of a pair may come last.
        return seen.reply == frame && (at > seen.at ? at - seen.at : seen.at - at) < closest;
      });
  if (copy) {
    report_.duplicates = true;
    NoteLateAndCopied(state);
  }
  recent_strays_.push_back({{}, frame, at});
  if (recent_strays_.size() > kT.recent_replies) recent_strays_.pop_front();
  return copy;
}

void RtuExchange::NoteStray(int slave, const Bytes& frame) {
  auto it = slaves_.find(slave);
  if (it == slaves_.end()) {
    NoteMisbehaviour();
    return;
  }
  SlaveState& state = it->second;
  const bool copy = NoteUnclaimed(state, frame, buffer_changed_at_);
  if (copy) {
    NoteMisbehaviour();
  } else if (state.owing()) {
    NoteLate(slave, state, buffer_changed_at_);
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

void RtuExchange::Owe(SlaveState& state, Clock::time_point sent) {
  state.phase = SlaveState::Phase::kOwing;
  state.newest_owed = sent;
}

void RtuExchange::InStep(SlaveState& state) {
  // A device seen late may still send what it owes, as late as it was.
  if (state.late > Clock::duration::zero())
    state.settle_until = std::max(state.settle_until, state.newest_owed + UntellableAfter());
  state.phase =
      line_->Now() < state.settle_until ? SlaveState::Phase::kSettling : SlaveState::Phase::kInStep;
  state.late /= kT.lateness_decay_divisor;
  if (state.late < Percent(Timeout(), kT.lateness_floor_percent)) state.late = {};
}

void RtuExchange::NoteLateAndCopied(const SlaveState& state) {
  const Clock::duration late = std::max(state.late, state.late_seen);
  if (!report_.duplicates || late <= Timeout()) return;
  report_.late_and_copied = true;
  report_.untrustworthy = true;
  const auto step = std::chrono::duration_cast<Clock::duration>(kT.needed_timeout_step);
  const Clock::duration needed = Percent(late, kT.needed_timeout_percent);
  const int rounded = Ms((needed + step - Clock::duration(1)) / step * step);
  report_.needed_timeout_ms = std::max(report_.needed_timeout_ms, rounded);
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
  return received.first().at - sent <= Percent(typical, kT.believable_percent) + kT.usual_slack;
}

void RtuExchange::Guard(SlaveState& state, bool scanning) {
  if (state.phase == SlaveState::Phase::kSettling) {
    if (line_->Now() >= state.settle_until) state.phase = SlaveState::Phase::kInStep;
    return;
  }
  if (!state.owing()) return;
  if (line_->Now() - state.newest_owed > OwedLifetime(state)) {
    state.phase = SlaveState::Phase::kInStep;
    return;
  }
  // A scan goes on at once; a reply to its last request shows by its address.
  if (scanning && state.late == Clock::duration::zero()) return;
  // A late reply may be followed by the newest request's own: the watch
  // goes on after whatever comes, but not past the untellable bound.
  const Clock::time_point bound = state.newest_owed + UntellableAfter() + Silence();
  Clock::time_point until = std::min(bound, state.newest_owed + OwedWatch(state));
  Received none;
  do {
    const Clock::time_point seen = buffer_changed_at_;
    ReadUntil(until);
    Sort(nullptr, nullptr, &none);
    if (buffer_changed_at_ != seen)
      until = std::max(until, std::min(bound, buffer_changed_at_ + OwedWatch(state)));
  } while (line_->Now() < until && !line_failed_);
  // Whatever came before the wait ended answered something earlier. The
  // next reply is still proven: a reply may be later than any seen before.
  buffer_.clear();
}

bool RtuExchange::LooksCopied(const SlaveState& state, const Bytes& reply,
                              const Bytes& request) const {
  Clock::time_point now = line_->Now();
  return std::any_of(state.recent.begin(), state.recent.end(), [&](const auto& answered) {
    return answered.reply == reply && answered.request != request &&
           now - answered.at < kT.copy_memory;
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
  if (state.recent.size() > kT.recent_replies) state.recent.pop_front();
}

void RtuExchange::ListenForCopy(const Bytes& reply, Clock::time_point replied_at) {
  Clock::time_point until =
      replied_at + (copy_gap_ > Clock::duration::zero()
                        ? std::min<Clock::duration>(copy_gap_, kT.copy_memory) + kT.copy_margin
                        : kT.first_copy_window);
  while (line_->Now() < until && ReadUntil(until)) {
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
  if (state.turnarounds.size() < kT.turnarounds_kept / 2) {
    // A few replies slowed by a busy computer must not set the bound; the
    // wire alone does, where replies have been seen to take their
    // characters' time: none ends before its request has left.
    if (soonest < Clock::duration::zero()) return false;
    soonest = Clock::duration::zero();
  }
  return candidate.at <
         left_at_earliest_ + soonest + CharactersTime(candidate.frame.size()) - kT.copy_slack;
}

RtuExchange::Clock::time_point RtuExchange::CopyWindowEnd(const SlaveState& state,
                                                          const Candidate& candidate,
                                                          const Bytes& request_frame,
                                                          Clock::time_point sent) const {
  const Clock::duration usual = UsualReplyTime(state, candidate.frame.size());
  if (usual == Clock::duration::zero()) return Clock::time_point::max();
  // Were it a copy, this request's own reply would follow within this
  // device's reply time after the request has left.
  if (!report_.duplicates) return std::max(candidate.at, sent) + usual + kT.copy_slack;
  // A line known to copy replies is given more: a device held up sends what
  // it owes on waking, the copy first, and may only then take the request,
  // so its own reply can follow the copy by the whole exchange, twice over
  // for a device held up again.
  return candidate.at + 2 * (CharactersTime(request_frame.size()) + usual) + kT.copy_slack;
}

bool RtuExchange::Send(const Bytes& request_frame, Clock::time_point* sent) {
  if (!line_) return !(line_failed_ = true);
  if (modem_ && !modem_->SetRts(true)) line_failed_ = true;
  const Clock::time_point started = line_->Now();
  if (!line_failed_ && !line_->Write(request_frame)) line_failed_ = true;
  // Draining may return before the bytes are on the wire (a pseudo-terminal
  // at once, a USB adapter when its buffer took them); they cannot have left
  // before their characters' time. Nor can this thread's being held up
  // after the write make them leave later than that.
  left_at_earliest_ = started + CharactersTime(request_frame.size());
  if (modem_) {
    // The transmitter stays on until the last character is out.
    line_->SleepUntil(left_at_earliest_);
    if (!modem_->SetRts(false)) line_failed_ = true;
  }
  *sent = std::max(line_->Now(), left_at_earliest_);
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
    if (line_->Now() >= listen_until || !ReadUntil(listen_until)) return;
  }
}

ExchangeOutcome RtuExchange::Exchange(const FrameRequest& request, bool scanning) {
  ExchangeOutcome outcome = ExchangeOnLine(request, scanning);
  const bool replied =
      outcome.result == ExchangeResult::kOk || outcome.result == ExchangeResult::kException;
  quiet_since_ = replied ? buffer_changed_at_ : (line_ ? line_->Now() : Clock::now());
  return outcome;
}

bool RtuExchange::ProvenByAskingAgain(const FrameRequest& request, const Bytes& request_frame,
                                      SlaveState& state, Clock::time_point* sent,
                                      Received* received) {
  if (received->candidates.size() != 1) return false;
  const Candidate first = received->first();
  Received again;
  Received third;
  // Refused, what came answered something earlier: evidence of copies.
  auto refuse = [&] {
    for (const Received* came : {&again, &third})
      for (const Candidate& frame : came->candidates) NoteUnclaimed(state, frame.frame, frame.at);
    return false;
  };
  if (!Send(request_frame, sent)) return false;
  NoteSent(state, *sent);
  Collect(request, request_frame, true, state, *sent, &again);
  if (line_failed_ || again.candidates.size() != 1) return refuse();
  const Candidate& second = again.first();
  // On a copying line a second reply alike may be the first one's copy.
  if (second.frame == first.frame && report_.duplicates) return refuse();
  // Alike or not, the two may answer earlier requests: the first a late
  // reply, the second its copy or the next late one. Then this request's
  // own reply (or the first's) follows within the lateness that would take,
  // as late as the second is after the newest owed request. Settling, the
  // requests since the newest owed one were answered in time: only one
  // more window is listened to.
  const Clock::duration late_if_earlier =
      state.phase == SlaveState::Phase::kSettling
          ? Timeout()
          : std::min(second.at - state.newest_owed, UntellableAfter());
  const Clock::time_point until =
      *sent + Percent(late_if_earlier, kT.third_reply_percent) + Silence();
  while (line_->Now() < until && ReadUntil(until)) Sort(&request, &request_frame, &third);
  buffer_.clear();
  if (line_failed_) return false;
  // A third carrying the same bytes carries the same values.
  for (const Candidate& more : third.candidates)
    if (more.frame != second.frame) return refuse();
  *received = std::move(again);
  return true;
}

ExchangeOutcome RtuExchange::ExchangeOnLine(const FrameRequest& request, bool scanning) {
  if (!line_) return Failed(ExchangeResult::kLineError);
  SlaveState& state = slaves_[request.slave];
  Guard(state, scanning);
  // What lies on the line before the request answers none of it.
  Received stray;
  ReadUntil(line_->Now());
  Sort(nullptr, nullptr, &stray);
  buffer_.clear();
  if (line_failed_) return Failed(ExchangeResult::kLineError);

  const Bytes request_frame = RtuFrame(request.slave, RequestPdu(request));
  Clock::time_point sent;
  if (!Send(request_frame, &sent)) return Failed(ExchangeResult::kLineError);
  NoteSent(state, sent);
  // Owing, every reply in the window is gathered.
  const bool doubtful = state.doubtful();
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
    Owe(state, sent);
    // On a late and copying line silence proves nothing either.
    if (report_.late_and_copied && state.late > Timeout()) return Failed(ExchangeResult::kUnproven);
    if (!bytes_came) return Failed(ExchangeResult::kTimeout);
    return Failed(came < ReplyLengthOf(request) ? ExchangeResult::kCutShort
                                                : ExchangeResult::kBadReply);
  }
  // A read is always asked again: its reply's timing proves nothing while
  // the device may still answer an earlier request. A write's confirmation
  // cannot be asked again, so its timing has to do.
  const bool is_read = request.function == 3 || request.function == 4;
  if (doubtful && (is_read || !Believable(state, received, sent))) {
    const Candidate first = received.first();
    const bool proven =
        is_read && ProvenByAskingAgain(request, request_frame, state, &sent, &received);
    if (line_failed_) return Failed(ExchangeResult::kLineError);
    if (!proven) {
      // Not learnt for the watch: the first may have been this request's
      // own, and its time after the newest owed request mostly the watch.
      // Were it a late one, that is how late: what the report names.
      // A copy is later than its reply by the line's gap, not the device.
      const Clock::duration late = std::min(first.at - state.newest_owed, UntellableAfter());
      if (!NoteUnclaimed(state, first.frame, first.at)) {
        state.late_seen = std::max(state.late_seen, late);
        if (Ms(late) > report_.late_ms) {
          report_.late_ms = Ms(late);
          report_.late_slave = request.slave;
        }
      }
      NoteMisbehaviour();
      NoteLateAndCopied(state);
      Owe(state, sent);  // ours may still come
      return Failed(ExchangeResult::kUnproven);
    }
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
    Owe(state, sent);
    return Failed(ExchangeResult::kUnproven);
  }
  InStep(state);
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
