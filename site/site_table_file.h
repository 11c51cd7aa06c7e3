// The device list as a spreadsheet file (".csv") beside a project: read
// whole for the page's import preview, written atomically by the export.
// Spreadsheets here often save in Windows-1252 rather than UTF-8; such a
// text is converted and said so, never passed on with its umlauts broken.
// Blocking; safe on any thread.
#pragma once

#include <string>

#include "engine/message_router.h"

namespace site {

inline constexpr char kTableExtension[] = ".csv";

// Answers {"path","text","encoding":"utf-8"|"windows-1252"} or a file failure.
void ReadTableAndAnswer(const std::string& path, engine::QueryCallback& callback);

// Writes |text| to |path| and answers {"path"} or a file failure.
void WriteTableAndAnswer(const std::string& path, const std::string& text,
                         engine::QueryCallback& callback);

}  // namespace site
