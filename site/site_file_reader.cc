/*
 * Takes a path to the file's text in steps, each ending the read with its own failure code: look
 * at the file, check its kind and size, open it, read it with a bound. Text that arrives whole is
 * then parsed, either for the site name or for the place of the first JSON error. Broken JSON
 * still gives kOk, so callers must look at error_line as well.
 */
#include "site/site_file_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <rapidjson/document.h>
#include <rapidjson/error/error.h>
#include <sys/stat.h>
#include <unistd.h>

namespace site {
namespace {

// Reads at most |limit| + 1 bytes, so a file that grew past the limit since
// it was measured is noticed without reading it all.
int ReadUpTo(int fd, size_t limit, std::string* text) {
  char buffer[65536];
  // At exactly |limit| bytes the loop goes round once more to meet the end of the file; past it, 0
  // is returned too, and the caller tells by the size.
  while (text->size() <= limit) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    text->append(buffer, static_cast<size_t>(n));
  }
  return 0;
}

void FindJsonError(SiteFileText* file) {
  rapidjson::Document document;
  // Iterative: a file may nest as deep as its size allows, and the stack
  // must not be what limits it.
  document.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(
      file->text.data(), file->text.size());
  if (!document.HasParseError()) {
    // Each type is checked before its members are looked up: RapidJSON asserts on a lookup in a
    // non-object.
    if (document.IsObject() && document.HasMember("site") && document["site"].IsObject() &&
        document["site"].HasMember("name") && document["site"]["name"].IsString()) {
      file->site_name = document["site"]["name"].GetString();
    }
    return;
  }
  LineAndColumn(file->text, document.GetErrorOffset(), &file->error_line, &file->error_column);
}

}  // namespace

void LineAndColumn(const std::string& text, size_t offset, size_t* line, size_t* column) {
  *line = 1;
  *column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++*line;
      *column = 1;
    } else if ((c & 0xC0) != 0x80) {  // not a continuation byte of UTF-8
      ++*column;
    }
  }
}

SiteFileText ReadSiteFile(const std::string& path, size_t max_bytes) {
  SiteFileText file;
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    file.result = FailureFromErrno(
        errno == ENOENT || errno == ENOTDIR ? SiteFileCode::kNotFound : SiteFileCode::kUnreadable,
        path, errno);
    return file;
  }
  // Checked before open(), which would wait on a FIFO until a writer came.
  if (!S_ISREG(info.st_mode)) {
    file.result = {SiteFileCode::kNotRegularFile, path, ""};
    return file;
  }
  if (static_cast<size_t>(info.st_size) > max_bytes) {
    file.result = {SiteFileCode::kTooLarge, path, std::to_string(info.st_size)};
    return file;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    file.result = FailureFromErrno(SiteFileCode::kUnreadable, path, errno);
    return file;
  }
  const int error = ReadUpTo(fd, max_bytes, &file.text);
  close(fd);
  if (error) {
    file.text.clear();
    file.result = FailureFromErrno(SiteFileCode::kUnreadable, path, error);
  } else if (file.text.size() > max_bytes) {
    // The detail counts the bytes read so far, so it is made before the text is cleared.
    file.result = {SiteFileCode::kTooLarge, path, std::to_string(file.text.size())};
    file.text.clear();
  } else {
    file.result = {SiteFileCode::kOk, path, ""};
    FindJsonError(&file);
  }
  return file;
}

}  // namespace site
