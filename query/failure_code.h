// The codes a page reads from a failed query. webapp/js/lib/failure-codes.js names
// the same values; change both together.
#pragma once

#include "engine/message_router_browser.h"

namespace query {

enum FailureCode : int {
  // The router's own answer to a query nobody took or that was cancelled.
  kCancelled = engine::kCanceledErrorCode,
  // The bus, the device or the stored data could not do what was asked;
  // the text says why.
  kConnectionFailure = 0,
  // The request's arguments are malformed or refused.
  kInvalidArgument = 1,
  // A setting could not be stored (the settings file cannot be written).
  kStorageFailure = 2,
  // The handler is not in a state to take the request (nothing running to ask
  // about, another search running, a worker that could not start).
  kHandlerState = 5,
};

}  // namespace query
