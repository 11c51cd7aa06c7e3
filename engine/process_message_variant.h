// ProcessMessage <-> GVariant, the payload of a WebKitUserMessage. Values
// become "b", "x" and "ay" (bytes, so texts with NULs survive) inside "av".
// With a descriptor list, texts of kSharedTextMinBytes and more travel in a
// sealed memory file instead: "h", the file's index in the list. A message
// is copied several times on its way (into the payload, the IPC buffer,
// shared memory and back), which costs more than a second for answers of
// tens of megabytes; a memory file is written once and read once.
#pragma once

#include <gio/gunixfdlist.h>
#include <glib.h>

#include "engine/process_message.h"

namespace engine {

inline constexpr size_t kSharedTextMinBytes = 16000;
inline constexpr size_t kNoTextLimit = SIZE_MAX;

// A memory file holding |bytes|, sealed against any change, or -1. The
// caller closes it.
int SealedMemoryFile(std::string_view bytes);

// A floating GVariant of type "av". Long texts go into |fds| when given.
GVariant* ArgsToVariant(const std::vector<ProcessValue>& args, GUnixFDList* fds = nullptr);
// Reads an "av" payload; values of other types are skipped. Null gives none.
// Texts from memory files arrive as TextViews that keep the file mapped; one
// that cannot be read, or whose file is longer than |max_text_bytes|, arrives
// empty, with a message; its size is checked before anything is mapped.
std::vector<ProcessValue> ArgsFromVariant(GVariant* variant, GUnixFDList* fds = nullptr,
                                          size_t max_text_bytes = kNoTextLimit);

}  // namespace engine
