/*
 * Keeps a stack of bindings for each thread, linked through the LineBinding objects themselves and
 * searched from the innermost outwards.
 */
#include "modbus/line_binding.h"

#include "modbus/device_session.h"

namespace modbus {

namespace {

thread_local LineBinding* innermost_binding = nullptr;

}  // namespace

LineBinding::LineBinding(DeviceSession& session)
    : session_(&session), generation_(session.LineGeneration()), previous_(innermost_binding) {
  innermost_binding = this;
}

// Bindings must end on their own thread in reverse order of creation, or the head is left pointing
// at a destroyed one.
LineBinding::~LineBinding() { innermost_binding = previous_; }

uint64_t LineBinding::BoundGeneration(const DeviceSession* session) {
  for (LineBinding* binding = innermost_binding; binding; binding = binding->previous_) {
    if (binding->session_ == session) return binding->generation_;
  }
  return 0;
}

// Updates outer bindings of the session too, so they still hold once the inner one ends.
void LineBinding::Follow(const DeviceSession* session, uint64_t generation) {
  for (LineBinding* binding = innermost_binding; binding; binding = binding->previous_) {
    if (binding->session_ == session) binding->generation_ = generation;
  }
}

}  // namespace modbus
