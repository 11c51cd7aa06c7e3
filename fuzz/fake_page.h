// A page of the web application asking a query handler, with a callback
// that records the answers. For the fuzz targets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/message_router.h"
#include "engine/testing/fake_browser.h"

namespace fuzz {

// Sends |request| to |handler| from a webapp page; the callback that will
// hold the answers, or nullptr when the handler did not claim the request.
inline std::shared_ptr<engine::testing::RecordingCallback> Ask(engine::QueryHandler& handler,
                                                               const std::string& request) {
  static int64_t query_id = 0;
  auto browser = std::make_shared<engine::testing::FakeBrowser>("vokra://webapp/device.html");
  auto callback = std::make_shared<engine::testing::RecordingCallback>();
  if (!handler.OnQuery(browser, browser->GetMainFrame(), ++query_id, request, false, callback))
    return nullptr;
  return callback;
}

}  // namespace fuzz
