/*
 * Maps each result of an exchange to a fixed phrase, except an exception reply, whose phrase is
 * built from its code.
 */
#include "modbus/exchange_text.h"

#include "modbus/traffic_log.h"

namespace modbus {

std::string ExchangeResultText(const ExchangeOutcome& outcome) {
  switch (outcome.result) {
    case ExchangeResult::kOk:
      return "done";
    case ExchangeResult::kException: {
      // A code without a name leaves the number alone, with no empty brackets after it.
      const std::string name = ExceptionName(outcome.exception_code);
      return "exception " + std::to_string(outcome.exception_code) +
             (name.empty() ? "" : " (" + name + ")");
    }
    case ExchangeResult::kTimeout:
      return "no answer within the time-out";
    case ExchangeResult::kBadReply:
      return "the reply failed its check";
    case ExchangeResult::kCutShort:
      return "the reply was cut short";
    case ExchangeResult::kEcho:
      return "the line returned the request's own bytes";
    case ExchangeResult::kUnproven:
      return "the reply could not be proven to answer this request";
    case ExchangeResult::kNotSent:
      return "the command was stopped before the request went out";
    // Shares the final return with values outside the enumeration; without a default label the
    // compiler can warn about an unhandled result.
    case ExchangeResult::kLineError:
      break;
  }
  return "the port failed";
}

}  // namespace modbus
