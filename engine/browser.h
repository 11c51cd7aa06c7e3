// The browser and frame as the program's handlers see them. Pure interfaces:
// the WebKitGTK backend implements them in engine/, and engine/testing has
// recording fakes so handler logic is tested without a display.
#pragma once

#include <memory>
#include <string>

#include "engine/process_message.h"

namespace engine {

class Frame {
 public:
  virtual ~Frame() = default;
  // Current URL of the frame, UTF-8.
  virtual std::string GetURL() const = 0;
  virtual bool IsMain() const = 0;
};

class Browser {
 public:
  virtual ~Browser() = default;
  // Unique, positive, stable for the life of the browser.
  virtual int GetIdentifier() const = 0;
  virtual std::shared_ptr<Frame> GetMainFrame() = 0;
  virtual void Reload() = 0;
  virtual void ReloadIgnoreCache() = 0;
  // Sends |message| to the web process that shows this browser's pages.
  // Does nothing for a browser without one (the test fakes).
  virtual void SendProcessMessage(const ProcessMessage& /*message*/) {}
};

}  // namespace engine
