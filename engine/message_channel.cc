/*
 * Carries ProcessMessages over one end of a Unix socket pair, driven by GLib main-loop watches.
 * Send packs a message, queues it and lets Flush write until the socket is full; a writable watch
 * then continues in queue order. Incoming packets go through OnReadable and ReadPackets to
 * MessageOf, then to the message handler. A failed write, an unreadable packet or a hang-up ends
 * in Close, which drops the queue and reports once. Handlers may destroy the channel, so the
 * reading code checks a shared alive flag before it touches members again.
 */
#include "engine/message_channel.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "engine/gobject_ptr.h"
#include "engine/process_message_variant.h"

namespace engine {
namespace {

// A packet is a serialized "(sav)" GVariant and a kind byte after it (so the
// variant's bytes stay aligned at the buffer's start); when larger than
// kMaxInlineBytes, the variant is in a sealed memory file, the packet's last
// descriptor, and the packet is the kind byte alone. Long texts already
// travel in memory files of their own (process_message_variant.h), so
// packets stay small.
constexpr char kInline = 'v';
constexpr char kInFile = 'f';
// This counts the kind byte. The receive buffer is one byte larger, so a full-sized packet arrives
// untruncated.
constexpr size_t kMaxInlineBytes = 64 * 1024;
// Sizes the control buffer in ReadPackets; PacketOf refuses to send more, as the receiver rejects
// a cut-off list.
constexpr size_t kMaxDescriptors = 64;
constexpr char kVariantType[] = "(sav)";

// The file's bytes when it holds at most |max_bytes|; its size is what
// fstat says, never what the sender claims.
bool ReadFile(int fd, size_t max_bytes, std::string* bytes) {
  struct stat info;
  if (fstat(fd, &info) != 0 || info.st_size < 0) return false;
  if (static_cast<uint64_t>(info.st_size) > max_bytes) {
    std::fprintf(stderr, "brellwick: a message of %lld bytes is longer than the %zu allowed\n",
                 static_cast<long long>(info.st_size), max_bytes);
    return false;
  }
  bytes->resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < bytes->size()) {
    // pread leaves the file offset alone, which is shared with other duplicates of the descriptor.
    // A result of 0 means the file is shorter than fstat said, and fails.
    const ssize_t n =
        pread(fd, bytes->data() + done, bytes->size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// |fds| becomes the packet's control message.
void AttachDescriptors(GUnixFDList* fds, msghdr* header, std::string* control) {
  const int count = fds ? g_unix_fd_list_get_length(fds) : 0;
  if (count == 0) return;
  const size_t length = sizeof(int) * static_cast<size_t>(count);
  // |header| points into |control|, so the caller must keep the string unchanged until sendmsg
  // returns. CMSG_SPACE counts the trailing padding, CMSG_LEN below does not.
  control->assign(CMSG_SPACE(length), '\0');
  header->msg_control = control->data();
  header->msg_controllen = control->size();
  cmsghdr* message = CMSG_FIRSTHDR(header);
  message->cmsg_level = SOL_SOCKET;
  message->cmsg_type = SCM_RIGHTS;
  message->cmsg_len = CMSG_LEN(length);
  std::memcpy(CMSG_DATA(message), g_unix_fd_list_peek_fds(fds, nullptr), length);
}

// The descriptors a received packet carried, owned by the list.
GUnixFDList* ReceivedDescriptors(msghdr* header) {
  for (cmsghdr* message = CMSG_FIRSTHDR(header); message; message = CMSG_NXTHDR(header, message)) {
    if (message->cmsg_level != SOL_SOCKET || message->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (message->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    std::vector<int> fds(count);
    std::memcpy(fds.data(), CMSG_DATA(message), count * sizeof(int));
    // The list takes over the descriptors and closes them when it is freed.
    return g_unix_fd_list_new_from_array(fds.data(), static_cast<gint>(count));
  }
  return nullptr;
}

}  // namespace

bool MessageChannel::CreateSocketPair(int* ours, int* theirs) {
  int pair[2];
  // SOCK_SEQPACKET keeps packet boundaries, so one recvmsg gets one packet and no length prefix is
  // needed.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
  *ours = pair[0];
  *theirs = pair[1];
  return true;
}

MessageChannel::MessageChannel(int fd, MessageHandler on_message, CloseHandler on_closed,
                               size_t max_text_bytes)
    : fd_(fd),
      max_text_bytes_(max_text_bytes),
      on_message_(std::move(on_message)),
      on_closed_(std::move(on_closed)),
      buffer_(kMaxInlineBytes + 1, '\0'),
      alive_(std::make_shared<bool>(true)) {
  // Non-blocking, so that a full or empty socket gives EAGAIN, on which Flush and ReadPackets
  // stop, instead of stalling the main loop.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  read_watch_ = g_unix_fd_add(fd_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                              OnReadable, this);
}

// The watches hold a raw pointer to this object and must go with it. on_closed_ is not called from
// here.
MessageChannel::~MessageChannel() {
  *alive_ = false;
  if (read_watch_) g_source_remove(read_watch_);
  if (write_watch_) g_source_remove(write_watch_);
  if (fd_ >= 0) close(fd_);
}

// True means sent or queued, not received. A message that cannot be packed leaves the channel
// open; a failed write closes it.
bool MessageChannel::Send(const ProcessMessage& message) {
  if (fd_ < 0) return false;
  std::optional<Packet> packet = PacketOf(message);
  if (!packet) return false;
  queue_.push_back(std::move(*packet));
  if (write_watch_) return true;  // the writable watch sends it in turn
  if (!Flush()) {
    Close();
    return false;
  }
  return true;
}

std::optional<MessageChannel::Packet> MessageChannel::PacketOf(const ProcessMessage& message) {
  auto fds = Adopt(g_unix_fd_list_new());
  GVariant* variant = g_variant_ref_sink(
      g_variant_new("(s@av)", message.name.c_str(), ArgsToVariant(message.args, fds.get())));
  Packet packet;
  packet.bytes.assign(static_cast<const char*>(g_variant_get_data(variant)),
                      g_variant_get_size(variant));
  g_variant_unref(variant);
  // A variant of 65535 bytes plus its kind byte still goes inline; one of 65536 goes to a file.
  if (packet.bytes.size() + 1 > kMaxInlineBytes) {
    const int file = SealedMemoryFile(packet.bytes);
    // Appended after the arguments' own descriptors, because MessageOf looks for it in last place.
    const bool attached = file >= 0 && g_unix_fd_list_append(fds.get(), file, nullptr) >= 0;
    if (file >= 0) close(file);  // the list holds a duplicate
    if (!attached) {
      std::fprintf(stderr, "brellwick: message %s could not be sent: %s\n", message.name.c_str(),
                   g_strerror(errno));
      return std::nullopt;
    }
    packet.bytes.clear();
    packet.bytes.push_back(kInFile);
  } else {
    packet.bytes.push_back(kInline);
  }
  const auto count = static_cast<size_t>(g_unix_fd_list_get_length(fds.get()));
  if (count > kMaxDescriptors) {
    std::fprintf(stderr, "brellwick: message %s carries too many files\n", message.name.c_str());
    return std::nullopt;
  }
  if (count > 0) packet.fds = std::move(fds);
  return packet;
}

bool MessageChannel::Flush() {
  while (!queue_.empty()) {
    Packet& packet = queue_.front();
    iovec data = {packet.bytes.data(), packet.bytes.size()};
    msghdr header = {};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    std::string control;
    AttachDescriptors(packet.fds.get(), &header, &control);
    // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE, which by default
    // ends the process. A packet goes out whole or not at all, so one met by EAGAIN stays at the
    // front and is sent again in full.
    const ssize_t sent = sendmsg(fd_, &header, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!write_watch_) write_watch_ = g_unix_fd_add(fd_, G_IO_OUT, OnWritable, this);
      return true;
    }
    if (sent < 0) return false;
    queue_.pop_front();
  }
  return true;
}

gboolean MessageChannel::OnWritable(gint, GIOCondition, gpointer data) {
  auto* channel = static_cast<MessageChannel*>(data);
  // Returning G_SOURCE_REMOVE drops this watch, so its id is forgotten first: Flush can then add a
  // new one, and Close does not remove this one a second time.
  channel->write_watch_ = 0;
  if (!channel->Flush()) channel->Close();
  // Flush added a new watch when the socket filled up again.
  return G_SOURCE_REMOVE;
}

gboolean MessageChannel::OnReadable(gint, GIOCondition condition, gpointer data) {
  auto* channel = static_cast<MessageChannel*>(data);
  // The copy outlives the channel, so the flag can be read after a handler has deleted it.
  std::shared_ptr<bool> alive = channel->alive_;
  const bool open = channel->ReadPackets();
  if (!*alive) return G_SOURCE_REMOVE;  // a handler destroyed the channel
  if (open && !(condition & (G_IO_HUP | G_IO_ERR))) return G_SOURCE_CONTINUE;
  channel->read_watch_ = 0;
  if (open) channel->Close();  // the peer hung up after its last packet
  return G_SOURCE_REMOVE;
}

bool MessageChannel::ReadPackets() {
  std::shared_ptr<bool> alive = alive_;
  while (fd_ >= 0) {
    iovec data = {buffer_.data(), buffer_.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxDescriptors)];
    msghdr header = {};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    const ssize_t received = recvmsg(fd_, &header, MSG_CMSG_CLOEXEC);
    if (received < 0 && errno == EINTR) continue;
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // Owned at once, so a rejected packet's descriptors are closed too. 0 bytes received means the
    // peer has closed its end.
    auto fds = Adopt(received > 0 ? ReceivedDescriptors(&header) : nullptr);
    std::optional<ProcessMessage> message;
    if (received > 0 && !(header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)))
      message = MessageOf(buffer_.data(), static_cast<size_t>(received), fds.get());
    if (!message) {
      // The peer has gone, or sent what no channel end writes.
      if (received > 0) std::fputs("brellwick: an unreadable message; channel closed\n", stderr);
      Close();
      return false;
    }
    // The handler may destroy the channel, or close it through a failed Send; the flag catches the
    // first and the loop condition the second.
    on_message_(*message);
    if (!*alive) return false;
  }
  return false;
}

std::optional<ProcessMessage> MessageChannel::MessageOf(const char* packet, size_t length,
                                                        GUnixFDList* fds) const {
  const char kind = packet[length - 1];
  std::string in_file;
  size_t size = length - 1;
  if (kind == kInFile) {
    const int count = fds ? g_unix_fd_list_get_length(fds) : 0;
    if (count == 0 ||
        !ReadFile(g_unix_fd_list_peek_fds(fds, nullptr)[count - 1], max_text_bytes_, &in_file))
      return std::nullopt;
    packet = in_file.data();
    size = in_file.size();
  } else if (kind != kInline) {
    return std::nullopt;
  }
  // The variant only borrows the bytes, so the buffer or in_file must outlive it. FALSE makes GLib
  // check the data as it reads, and malformed parts come out as default values.
  GVariant* variant = g_variant_ref_sink(
      g_variant_new_from_data(G_VARIANT_TYPE(kVariantType), packet, size, FALSE, nullptr, nullptr));
  const gchar* name = nullptr;
  GVariant* args = nullptr;
  g_variant_get(variant, "(&s@av)", &name, &args);
  // |name| points into the variant, so the message is built before the unref.
  ProcessMessage message{name, ArgsFromVariant(args, fds, max_text_bytes_)};
  g_variant_unref(args);
  g_variant_unref(variant);
  return message;
}

void MessageChannel::Close() {
  if (fd_ < 0) return;
  if (read_watch_) g_source_remove(read_watch_);
  if (write_watch_) g_source_remove(write_watch_);
  read_watch_ = write_watch_ = 0;
  close(fd_);
  fd_ = -1;
  queue_.clear();
  // Comes last, as the handler may destroy the channel; no member is touched after it.
  if (on_closed_) on_closed_();
}

}  // namespace engine
