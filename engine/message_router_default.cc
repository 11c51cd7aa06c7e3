// The production router answers on the engine's UI thread.
#include "engine/engine.h"
#include "engine/message_router_browser.h"

namespace engine {

std::shared_ptr<MessageRouterBrowserSide> MessageRouterBrowserSide::Create() {
  RouterThreadHooks hooks;
  hooks.on_ui_thread = [] { return CurrentlyOn(TID_UI); };
  hooks.post_to_ui = [](std::function<void()> task) { PostTask(TID_UI, std::move(task)); };
  return Create(std::move(hooks));
}

}  // namespace engine
