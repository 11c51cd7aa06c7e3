// What a device command or the session has to say to the page: a success
// text, or a failure code with its message. The query handlers turn it into
// the query's answer; nothing below them knows how answers travel.
#pragma once

#include <string>
#include <utility>

#include "query/failure_code.h"

namespace modbus {

struct Outcome {
  bool success = true;
  query::FailureCode code = query::kConnectionFailure;  // read only on failure
  std::string text;

  static Outcome Success(std::string text) {
    return {true, query::kConnectionFailure, std::move(text)};
  }
  static Outcome Failure(query::FailureCode code, std::string text) {
    return {false, code, std::move(text)};
  }
};

}  // namespace modbus
