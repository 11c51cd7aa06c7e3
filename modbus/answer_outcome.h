// How a query handler answers a command's outcome.
#pragma once

#include "engine/message_router.h"
#include "modbus/outcome.h"

namespace modbus {

inline void AnswerOutcome(const Outcome& outcome, engine::QueryCallback& callback) {
  if (outcome.success) {
    callback.Success(outcome.text);
  } else {
    callback.Failure(outcome.code, outcome.text);
  }
}

}  // namespace modbus
