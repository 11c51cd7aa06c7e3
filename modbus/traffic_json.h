// JSON answers of the communication-log commands, written with RapidJSON so
// numbers never depend on the process locale and text is always valid UTF-8.
#pragma once

#include <string>

#include "modbus/rtu_exchange.h"
#include "modbus/traffic_log.h"

namespace modbus {

// |text| with every byte that is not part of valid UTF-8 (and every NUL)
// replaced by U+FFFD: port names are whatever the user typed.
std::string ValidUtf8(const std::string& text);

// "01 04 00 0B 00 01 40 08": upper-case hex bytes separated by spaces.
std::string HexBytes(const Bytes& bytes);

// {"first","next","paused","capacity","records":[{"seq","time","line","slave",
// "function","address","count","request","reply" (null when not known),"us",
// "outcome", and "exception","exceptionName" or "error" where they apply,
// "probe" and "expected" (ExpectedOfProbing) when true}]}
std::string TrafficSliceJson(const TrafficLog::Slice& slice, bool paused, size_t capacity);

// {"session":F,"lastMinute":F,"devices":[{"slave","session":F,"lastMinute":F}]}
// with F = {"requests","failures","expected" (what probing expects, not a
// failure),"errorRate","ok","timeout","badCrc",
// "exception","truncated","malformed","portError","answered","minUs",
// "medianUs","p95Us","maxUs"}.
// With |line|, also "line": what the serial line has shown (rtu_exchange.h):
// {"untrustworthy", "echo", "duplicates", "noise" (booleans), "lateSlave",
// "lateMs", "misbehaviours"}.
std::string TrafficStatisticsJson(const TrafficStatistics& statistics,
                                  const LineReport* line = nullptr);

}  // namespace modbus
