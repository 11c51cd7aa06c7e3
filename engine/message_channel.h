// Process messages between a web page and the program on a socket of their
// own. WebKit's user messages pass an I/O thread on each side before they
// reach the main loop, which costs about 0.2 ms per query and answer; a
// socket watched by both main loops costs about a third of that. Once a page
// has opened its channel, every message of ours for it goes this way, so
// they stay in order among themselves.
#pragma once

#include <gio/gunixfdlist.h>
#include <glib.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/gobject_ptr.h"
#include "engine/process_message.h"
#include "engine/process_message_variant.h"

namespace engine {

// The WebKit user message that hands the program its end of a page's
// channel (the only descriptor in the message's list).
inline constexpr char kChannelOpenMessage[] = "Tolvastra.ChannelOpen";

class MessageChannel {
 public:
  using MessageHandler = std::function<void(const ProcessMessage&)>;
  using CloseHandler = std::function<void()>;

  // A connected pair of sequenced-packet sockets; false when none can be made.
  static bool CreateSocketPair(int* ours, int* theirs);

  // Takes |fd| and watches it on the thread-default main context. The
  // handlers run there; |on_closed| once, when the peer has gone or the
  // socket failed, and may destroy the channel. Senders need none: Send
  // returns false once the channel is closed. A received text longer than
  // |max_text_bytes| arrives empty, and a packet longer than that closes the
  // channel, both checked before anything is read.
  MessageChannel(int fd, MessageHandler on_message, CloseHandler on_closed = nullptr,
                 size_t max_text_bytes = kNoTextLimit);
  ~MessageChannel();
  MessageChannel(const MessageChannel&) = delete;
  MessageChannel& operator=(const MessageChannel&) = delete;

  // Sends |message| now, or queues it while the peer's socket is full.
  // False once the channel is closed.
  bool Send(const ProcessMessage& message);
  bool is_open() const { return fd_ >= 0; }

 private:
  struct Packet {
    std::string bytes;
    GObjectPtr<GUnixFDList> fds;  // empty when none
  };

  // |message| as a packet (serialized, long parts in memory files); none
  // when it cannot be made, which is reported.
  static std::optional<Packet> PacketOf(const ProcessMessage& message);
  // The message in a received packet of |length| bytes; none when the
  // packet is not one a channel end writes.
  std::optional<ProcessMessage> MessageOf(const char* packet, size_t length,
                                          GUnixFDList* fds) const;
  static gboolean OnReadable(gint fd, GIOCondition condition, gpointer data);
  static gboolean OnWritable(gint fd, GIOCondition condition, gpointer data);
  // Reads every packet waiting; false when the channel has closed.
  bool ReadPackets();
  // Writes queued packets until the socket is full; false on a failure.
  bool Flush();
  void Close();

  int fd_ = -1;
  size_t max_text_bytes_;
  guint read_watch_ = 0;
  guint write_watch_ = 0;
  MessageHandler on_message_;
  CloseHandler on_closed_;
  std::deque<Packet> queue_;
  std::string buffer_;
  // Cleared by the destructor, so a handler that destroys the channel stops
  // the reading loop.
  std::shared_ptr<bool> alive_;
};

}  // namespace engine
