/*
 * Serves Modbus requests from a pseudo-terminal and from TCP connections, and obeys text commands
 * on the standard input, all in one thread. Start opens the ports and must succeed before Run is
 * called. Received bytes are cut into requests, the shared Bus plans a reply, and Schedule either
 * hands it to Send at once or queues it in pending_ until SendDue finds it due. Connection number
 * 0 stands for the serial line, and TCP connections count from 1. A TCP connection that ends is
 * only marked with descriptor -1; Run removes it on its next turn.
 */
#include "tools/sim/simulator.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <modbus.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "tools/sim/control.h"

namespace sim {

namespace {

// While nobody holds the slave open the master reports a hang-up at once, so
// it is left out of the poll until a client opens the slave (seen through
// inotify) or, as a fallback, until this pause has passed.
constexpr auto kHangupRetry = std::chrono::milliseconds(50);

// The handler does nothing but set this flag, since little else is allowed in a signal handler.
// Run tests it on each turn, and poll returns early with EINTR when a signal arrives.
volatile sig_atomic_t g_terminate = 0;

void OnTerminate(int) { g_terminate = 1; }

// The flush matters when the output is a pipe: stdio would otherwise hold the line back while the
// controlling process waits for it.
void PrintLine(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Dropping empty words lets repeated spaces pass without shifting the arguments. A blank line
// gives an empty list, which Command must test before it looks at words[0].
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  for (const std::string& word : Split(line, ' '))
    if (!word.empty()) words.push_back(word);
  return words;
}

}  // namespace

Simulator::Simulator(const SimOptions& options, std::unique_ptr<Bus> bus)
    : options_(options), bus_(std::move(bus)), echo_(options.echo) {}

// Run closes the pty at its normal end but leaves the sockets open, so they are closed here.
Simulator::~Simulator() {
  for (Connection& connection : connections_) close(connection.fd);
  if (listen_fd_ >= 0) close(listen_fd_);
}

bool Simulator::OpenTcp(std::string* error) {
  // libmodbus sets up the listening socket (loopback, SO_REUSEADDR); the
  // connections are then served from this loop so the register maps stay shared.
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", options_.tcp_port);
  if (!ctx) {
    *error = std::string("cannot create the Modbus TCP server: ") + modbus_strerror(errno);
    return false;
  }
  listen_fd_ = modbus_tcp_listen(ctx, 8);
  // Saved before modbus_free, which may change errno. Freeing the context does not close the
  // listening socket, which now belongs to this object.
  int saved = errno;
  modbus_free(ctx);
  if (listen_fd_ < 0) {
    *error =
        "cannot listen on 127.0.0.1:" + std::to_string(options_.tcp_port) + ": " + strerror(saved);
    return false;
  }
  // AcceptTcp accepts until the call fails; on a blocking socket that last call would stop the
  // whole loop.
  fcntl(listen_fd_, F_SETFL, fcntl(listen_fd_, F_GETFL) | O_NONBLOCK);
  fcntl(listen_fd_, F_SETFD, FD_CLOEXEC);
  return true;
}

bool Simulator::Start(std::string* error) {
  // Writing to a pipe whose reader is gone then returns an error instead of ending the process
  // before Run can close the pty.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGTERM, OnTerminate);
  signal(SIGINT, OnTerminate);
  // A closed standard input would let the pty or a socket take descriptor 0.
  if (fcntl(STDIN_FILENO, F_GETFD) < 0) open("/dev/null", O_RDONLY);
  // ReadControl reads until EAGAIN, so a blocking input would hang the loop there.
  if (options_.control) fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
  if (options_.serial && !pty_.Open(options_.pty_link, error)) return false;
  if (options_.tcp && !OpenTcp(error)) return false;
  // Printed only after both ports are open, so a failed start announces nothing.
  if (options_.serial) PrintLine("serial: " + pty_.slave_path());
  if (options_.tcp) {
    sockaddr_in addr{};
    socklen_t size = sizeof addr;
    // The port is asked back from the socket because a configured port of 0 leaves the choice to
    // the kernel.
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &size);
    PrintLine("tcp: 127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
  }
  PrintLine("ready");
  return true;
}

// The silence that ends a request, derived from the baud rate on the pty. With the floor below, a
// computed gap of 2 ms becomes 5 ms, while one of 8 ms stays as it is.
Clock::duration Simulator::SerialGap() const {
  LineSettings line;
  pty_.ReadLine(&line);
  // Writes to a pty arrive whole; the floor keeps a loaded machine from
  // splitting one request into two.
  return std::max<Clock::duration>(FrameGap(line.baud), std::chrono::milliseconds(5));
}

void Simulator::ReadSerial(Clock::time_point now) {
  uint8_t buffer[4096];
  while (pty_.is_open()) {
    ssize_t n = read(pty_.fd(), buffer, sizeof buffer);
    if (n > 0) {
      // Only the first bytes after a reply are measured: clearing the time stamp keeps the rest of
      // the same request from counting. If a reply went out at 100 ms and bytes arrive at 104 ms,
      // the quiet time is 4 ms.
      if (last_serial_reply_ != Clock::time_point{}) {
        Clock::duration quiet = now - last_serial_reply_;
        if (!shortest_quiet_ || quiet < *shortest_quiet_) shortest_quiet_ = quiet;
        last_serial_reply_ = {};
      }
      assembler_.Feed(buffer, static_cast<size_t>(n), now);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {  // EIO: the last client has closed the slave
      pty_.ForgetClientSettings();
      serial_quiet_until_ = now + kHangupRetry;
    }
    return;  // EAGAIN: drained; EIO: nobody has the slave open
  }
}

// Run calls this on each turn, not just after a read, because a request is complete only once the
// line has been silent for the gap, when no new bytes wake the poll.
void Simulator::ServeSerialFrames(Clock::time_point now) {
  Clock::duration gap = SerialGap();
  while (auto frame = assembler_.Take(now, gap)) {
    LineSettings line;
    if (!pty_.ReadLine(&line)) continue;
    // The echo goes out before the bus has seen the request, so unanswered requests are echoed
    // too. It carries no device, so it does not apply pending settings.
    if (echo_) Send({now, 0, *frame, nullptr});
    if (auto reply = bus_->ServeRtu(*frame, line, now)) Schedule(*reply, 0, now);
  }
}

void Simulator::AcceptTcp() {
  while (true) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    int one = 1;
    // Without this the kernel may hold back a short reply while earlier data is unacknowledged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The idle time starts at the accept, so a client that sends nothing is closed after the limit
    // as well.
    connections_.push_back({fd, next_connection_id_++, {}, Clock::now()});
  }
}

// Takes in all waiting bytes first, then cuts them into requests, since one read may hold several
// requests or part of one. A closed connection stays in the list with descriptor -1, because Run
// is looping over connections_ during this call.
void Simulator::ReadTcp(Connection& connection, Clock::time_point now) {
  uint8_t buffer[1024];
  while (true) {
    ssize_t n = read(connection.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) {
      close(connection.fd);
      connection.fd = -1;
      return;
    }
    connection.buffer.insert(connection.buffer.end(), buffer, buffer + n);
    connection.last_request = now;
  }
  while (true) {
    int length = MbapFrameLength(connection.buffer.data(), connection.buffer.size());
    if (length < 0) {  // not Modbus: drop the connection as a gateway would
      close(connection.fd);
      connection.fd = -1;
      return;
    }
    // A length of 0 means that the header is still incomplete. With 15 bytes buffered and a 12
    // byte request in front, the request is served and 3 bytes wait for the next read.
    if (length == 0 || connection.buffer.size() < static_cast<size_t>(length)) return;
    std::vector<uint8_t> adu(connection.buffer.begin(), connection.buffer.begin() + length);
    connection.buffer.erase(connection.buffer.begin(), connection.buffer.begin() + length);
    if (auto reply = bus_->ServeTcp(adu, now)) Schedule(*reply, connection.id, now);
  }
}

void Simulator::Schedule(const PlannedReply& reply, int connection, Clock::time_point now) {
  // With a delay of 10 ms and copy_after of 20 ms, the reply is due after 10 ms and its copy after
  // 30 ms.
  if (reply.copy_after) {
    // The copy changes no settings: the device took them with the first one.
    pending_.push_back({now + reply.delay + *reply.copy_after, connection, reply.bytes, nullptr});
  }
  Pending pending{now + reply.delay, connection, reply.bytes, reply.device};
  if (reply.delay <= Clock::duration::zero())
    Send(pending);
  else
    pending_.push_back(std::move(pending));
}

void Simulator::Send(const Pending& pending) {
  if (pending.connection == 0) {
    // Nothing is written while nobody holds the slave open, so a client that
    // opens the port later does not find an old reply waiting.
    if (pty_.is_open() && !pty_.SlaveClosed()) {
      // Before the write: the client may read the bytes before it returns.
      last_serial_reply_ = Clock::now();
      pty_.Write(pending.bytes.data(), pending.bytes.size());
    }
  } else {
    for (Connection& connection : connections_) {
      // Matched by number, not descriptor: the kernel may give a closed descriptor to a new
      // client, while the numbers count upwards. A reply whose connection has gone is dropped.
      if (connection.id != pending.connection || connection.fd < 0) continue;
      if (send(connection.fd, pending.bytes.data(), pending.bytes.size(), MSG_NOSIGNAL) < 0) {
        close(connection.fd);
        connection.fd = -1;
      }
    }
  }
  // Comes after the write so that the reply leaves under the old settings, and runs even if
  // nothing could be sent, as the device has already accepted the change.
  if (pending.device) pending.device->ApplyPendingComm();
}

void Simulator::SendDue(Clock::time_point now) {
  // A stable sort keeps replies with the same due time in the order they were queued.
  std::stable_sort(pending_.begin(), pending_.end(),
                   [](const Pending& a, const Pending& b) { return a.due < b.due; });
  while (!pending_.empty() && pending_.front().due <= now) {
    Pending due = std::move(pending_.front());
    pending_.erase(pending_.begin());
    Send(due);
  }
}

std::string Simulator::Command(const std::string& line) {
  std::vector<std::string> words = Words(line);
  if (words.empty()) return "error empty command";
  if (words[0] == "quit") {
    quit_ = true;
    return "ok";
  }
  if (words[0] == "unplug") {
    pty_.Close();
    assembler_.Clear();
    // The serial replies can no longer be delivered, but settings that were waiting for them still
    // take effect. Replies for TCP connections stay queued.
    std::erase_if(pending_, [](const Pending& p) {
      if (p.connection == 0 && p.device) p.device->ApplyPendingComm();
      return p.connection == 0;
    });
    return "ok";
  }
  if (words[0] == "quiet" && words.size() == 1) {
    // Microseconds; reading it starts a new measurement.
    long us = shortest_quiet_
                  ? std::chrono::duration_cast<std::chrono::microseconds>(*shortest_quiet_).count()
                  : -1;
    shortest_quiet_.reset();
    return "quiet " + std::to_string(us);
  }
  if (words[0] == "echo" && words.size() == 2 && (words[1] == "on" || words[1] == "off")) {
    echo_ = words[1] == "on";
    return "ok";
  }
  if (words[0] == "replug") {
    if (!options_.serial) return "error started with --no-serial";
    std::string error;
    if (!pty_.Open(options_.pty_link, &error)) return "error " + error;
    return "ok " + pty_.slave_path();
  }
  // Whatever matched no form above ends here, including a known word with wrong arguments such as
  // "echo maybe".
  return HandleBusCommand(*bus_, words, Clock::now());
}

void Simulator::ReadControl() {
  char buffer[1024];
  while (true) {
    ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) {  // end of input: the controlling process is gone
      quit_ = true;
      return;
    }
    control_buffer_.append(buffer, static_cast<size_t>(n));
  }
  size_t end;
  // An unfinished line stays in the buffer for the next read. Lines that follow "quit" are not
  // run, though "quit" itself still gets its answer.
  while (!quit_ && (end = control_buffer_.find('\n')) != std::string::npos) {
    std::string line = control_buffer_.substr(0, end);
    control_buffer_.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    PrintLine(Command(line));
  }
}

// Both callers first check that tcp_idle_s is above 0; otherwise idle connections are kept.
Clock::duration Simulator::IdleLimit() const { return std::chrono::seconds(options_.tcp_idle_s); }

void Simulator::CloseIdleConnections(Clock::time_point now) {
  if (options_.tcp_idle_s <= 0) return;
  for (Connection& connection : connections_) {
    if (connection.fd < 0 || now - connection.last_request < IdleLimit()) continue;
    close(connection.fd);
    connection.fd = -1;
  }
}

// Finds the earliest moment at which Run has work without new input: a due reply, the end of a
// request, the end of the hang-up pause or an idle limit.
int Simulator::PollTimeoutMs(Clock::time_point now) const {
  std::optional<Clock::time_point> next;
  auto consider = [&](Clock::time_point t) {
    if (!next || t < *next) next = t;
  };
  for (const Pending& pending : pending_) consider(pending.due);
  if (auto deadline = assembler_.SilenceDeadline(SerialGap())) consider(*deadline);
  if (pty_.is_open() && serial_quiet_until_ > now) consider(serial_quiet_until_);
  for (const Connection& connection : connections_)
    if (options_.tcp_idle_s > 0) consider(connection.last_request + IdleLimit());
  if (!next) return 1000;
  // Rounded up so that a wait of 0.3 ms becomes 1 ms; rounding down to 0 would make the loop spin
  // until the time came. A moment already past is clamped to 0.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
  return static_cast<int>(std::clamp<long long>(ms, 0, 1000));
}

int Simulator::Run() {
  while (!quit_ && !g_terminate) {
    Clock::time_point now = Clock::now();
    SendDue(now);
    if (pty_.is_open()) ServeSerialFrames(now);
    std::vector<pollfd> fds;
    if (options_.control) fds.push_back({STDIN_FILENO, POLLIN, 0});
    bool poll_serial = pty_.is_open() && serial_quiet_until_ <= now;
    if (poll_serial) fds.push_back({pty_.fd(), POLLIN, 0});
    int watch = pty_.is_open() ? pty_.open_watch_fd() : -1;
    if (watch >= 0) fds.push_back({watch, POLLIN, 0});
    if (listen_fd_ >= 0) fds.push_back({listen_fd_, POLLIN, 0});
    CloseIdleConnections(now);
    // Done before the poll set is built, so that no closed descriptor gets into it. Within the
    // loop below connections_ may grow but does not shrink.
    std::erase_if(connections_, [](const Connection& c) { return c.fd < 0; });
    for (const Connection& connection : connections_) fds.push_back({connection.fd, POLLIN, 0});
    int ready = poll(fds.data(), fds.size(), PollTimeoutMs(now));
    // After EINTR the revents fields are still 0, so the loop below does nothing and the flag is
    // tested again.
    if (ready < 0 && errno != EINTR) return 1;
    // The poll may have waited up to a second, so the time taken before it is too old for stamping
    // new bytes.
    now = Clock::now();
    for (const pollfd& pfd : fds) {
      if (!pfd.revents) continue;
      if (options_.control && pfd.fd == STDIN_FILENO) {
        ReadControl();
      } else if (pfd.fd == watch) {
        // Unread events would keep the watch descriptor readable and make each poll return at
        // once.
        pty_.DrainOpenEvents();
        serial_quiet_until_ = {};  // a client opened the port: listen at once
      } else if (poll_serial && pfd.fd == pty_.fd()) {
        ReadSerial(now);
        // A hang-up together with POLLIN means that a client left bytes behind, so the pause is
        // set only when there is nothing to read.
        if ((pfd.revents & POLLHUP) && !(pfd.revents & POLLIN))
          serial_quiet_until_ = now + kHangupRetry;
      } else if (pfd.fd == listen_fd_) {
        AcceptTcp();
      } else {
        for (Connection& connection : connections_)
          if (connection.fd == pfd.fd) ReadTcp(connection, now);
      }
    }
  }
  pty_.Close();
  return 0;
}

}  // namespace sim
