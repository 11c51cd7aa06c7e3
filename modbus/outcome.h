// The one result type of the modbus layer: success (with a text for the
// page, possibly empty), or a named failure code with its message. A
// function that yields a value returns Result<T>, the value beside its
// outcome. The query handlers turn an Outcome into the query's answer;
// nothing below them knows how answers travel.
#pragma once

#include <string>
#include <utility>

#include "query/failure_code.h"

namespace modbus {

struct Outcome {
  bool success = true;
  query::FailureCode code = query::kConnectionFailure;  // read only on failure
  std::string text;

  static Outcome Success(std::string text = {}) {
    return {true, query::kConnectionFailure, std::move(text)};
  }
  static Outcome Failure(query::FailureCode code, std::string text) {
    return {false, code, std::move(text)};
  }
  bool ok() const { return success; }
  // Lets `if (!session.Connect(...))` read as the question it asks.
  explicit operator bool() const { return success; }
};

// A value and how getting it went; |value| means something only when ok().
template <typename T>
struct Result {
  T value{};
  Outcome outcome;

  static Result Of(T value) { return {std::move(value), Outcome::Success()}; }
  static Result Failed(Outcome failure) { return {T{}, std::move(failure)}; }
  static Result Failed(query::FailureCode code, std::string text) {
    return Failed(Outcome::Failure(code, std::move(text)));
  }
  bool ok() const { return outcome.success; }
};

}  // namespace modbus
