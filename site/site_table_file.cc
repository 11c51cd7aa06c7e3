/*
 * Reads a table file for the page and writes one for it, ending each call with one answer on the
 * callback. Reading tries UTF-8 first and converts from Windows-1252 only when that fails; writing
 * checks the size, then leaves the file to WriteFileAtomically.
 */
#include "site/site_table_file.h"

#include <glib.h>

#include "query/json_writer.h"
#include "site/atomic_file.h"
#include "site/site_answer.h"
#include "site/site_file_reader.h"

namespace site {

void ReadTableAndAnswer(const std::string& path, engine::QueryCallback& callback) {
  SiteFileText file = ReadSiteFile(path);
  if (!file.result.ok()) return FailSiteFile(callback, file.result);
  const char* encoding = "utf-8";
  // Plain ASCII is valid UTF-8 too, so such a file is reported as "utf-8".
  if (!g_utf8_validate(file.text.data(), static_cast<gssize>(file.text.size()), nullptr)) {
    gsize written = 0;
    gchar* converted = g_convert(file.text.data(), static_cast<gssize>(file.text.size()), "UTF-8",
                                 "WINDOWS-1252", nullptr, &written, nullptr);
    // g_convert gives null when it meets a byte it cannot convert.
    if (!converted) {
      return FailSiteFile(callback,
                          {SiteFileCode::kUnreadable, path, "neither UTF-8 nor Windows-1252"});
    }
    // The converted text may be longer, as fc becomes c3 bc, so its length is |written|. g_free
    // must come after this copy.
    file.text.assign(converted, written);
    g_free(converted);
    encoding = "windows-1252";
  }
  query::JsonWriter writer;
  writer.StartObject();
  writer.Member("path", path);
  writer.Member("text", file.text);
  writer.Member("encoding", encoding);
  writer.EndObject();
  callback.Success(writer.Take());
}

void WriteTableAndAnswer(const std::string& path, const std::string& text,
                         engine::QueryCallback& callback) {
  if (text.size() > kMaxSiteFileBytes) {
    return FailSiteFile(callback,
                        {SiteFileCode::kTooLargeToSave, path, std::to_string(text.size())});
  }
  const SiteFileResult result = WriteFileAtomically(path, text);
  if (!result.ok()) return FailSiteFile(callback, result);
  query::JsonWriter writer;
  writer.StartObject();
  writer.Member("path", path);
  writer.EndObject();
  callback.Success(writer.Take());
}

}  // namespace site
