// ProcessMessage <-> GVariant, the payload of a WebKitUserMessage. Values
// become "b", "x" and "ay" (bytes, so texts with NULs survive) inside "av".
#pragma once

#include <glib.h>

#include "engine/process_message.h"

namespace engine {

// A floating GVariant of type "av".
GVariant* ArgsToVariant(const std::vector<ProcessValue>& args);
// Reads an "av" payload; values of other types are skipped. Null gives none.
std::vector<ProcessValue> ArgsFromVariant(GVariant* variant);

}  // namespace engine
