// Each page's own message channel to the program (engine/message_channel.h).
// Until a page's channel is open, or when it cannot be made, its messages go
// as WebKit user messages.
#pragma once

#include <webkit2/webkit-web-extension.h>

#include "engine/message_channel.h"

namespace renderer {

// Opens |page|'s channel, unless it has one, and hands the program its end;
// what arrives on it goes to |on_message|. The channel lives until
// ClosePageChannel (when the page goes).
void OpenPageChannel(WebKitWebPage* page, engine::MessageChannel::MessageHandler on_message);
// Sends on the page's channel; false when it has none open.
bool SendOnPageChannel(guint64 page_id, const engine::ProcessMessage& message);
void ClosePageChannel(guint64 page_id);

}  // namespace renderer
