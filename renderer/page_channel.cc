#include "renderer/page_channel.h"

#include <cstdio>
#include <map>
#include <memory>

#include "engine/gobject_ptr.h"

namespace renderer {
namespace {

// By page identifier; only touched on the web process's main thread.
std::map<guint64, std::unique_ptr<engine::MessageChannel>>& Channels() {
  static std::map<guint64, std::unique_ptr<engine::MessageChannel>> channels;
  return channels;
}

}  // namespace

void OpenPageChannel(WebKitWebPage* page, engine::MessageChannel::MessageHandler on_message) {
  const guint64 page_id = webkit_web_page_get_id(page);
  if (Channels().count(page_id)) return;
  int ours = -1, theirs = -1;
  if (!engine::MessageChannel::CreateSocketPair(&ours, &theirs)) {
    std::perror("brellwick: no message channel for a page");
    return;
  }
  auto fds = engine::Adopt(g_unix_fd_list_new_from_array(&theirs, 1));  // takes |theirs|
  // Sent first, so the program knows the channel before anything arrives on it.
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new_with_fd_list(engine::kChannelOpenMessage, nullptr, fds.get()),
      nullptr, nullptr, nullptr);
  Channels()[page_id] = std::make_unique<engine::MessageChannel>(ours, std::move(on_message));
}

bool SendOnPageChannel(guint64 page_id, const engine::ProcessMessage& message) {
  auto it = Channels().find(page_id);
  return it != Channels().end() && it->second->Send(message);
}

void ClosePageChannel(guint64 page_id) { Channels().erase(page_id); }

}  // namespace renderer
