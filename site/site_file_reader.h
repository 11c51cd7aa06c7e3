// Reading a site project file: refused by its size before a byte is read,
// and checked to be JSON so that the page can say where a broken file
// breaks. Blocking; safe on any thread.
#pragma once

#include <cstddef>
#include <string>

#include "site/site_file_result.h"

namespace site {

inline constexpr size_t kMaxSiteFileBytes = 50u * 1024 * 1024;
// Largest argument of a site command that carries a whole project: the file
// limit with every character escaped once (a project text is JSON, so a quote,
// a backslash or a line break is the most any character grows to: two bytes),
// and room for the path and the dialog texts.
inline constexpr size_t kMaxSiteArgumentBytes = 2 * kMaxSiteFileBytes + 64 * 1024;

struct SiteFileText {
  SiteFileResult result;
  std::string text;
  // Where the JSON breaks (both from 1), or 0 and 0 when it is whole.
  size_t error_line = 0;
  size_t error_column = 0;
  std::string site_name;  // the project's "site"."name" when it has one
};

SiteFileText ReadSiteFile(const std::string& path, size_t max_bytes = kMaxSiteFileBytes);

// Line and column (both from 1, columns in characters) of byte |offset|.
void LineAndColumn(const std::string& text, size_t offset, size_t* line, size_t* column);

}  // namespace site
