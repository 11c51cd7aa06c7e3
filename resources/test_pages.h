// The diagnostic test pages compiled into the executable, and the table that
// names them by file name and numeric id. The bytes live in the executable's
// read-only data and are never copied.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace resources {

struct TestPageEntry {
  const char* file_name;
  int id;
};

// Every built-in test page with its id.
std::span<const TestPageEntry> TestPageTable();

// Bytes of the built-in page |file_name| (exact name, case included); false
// when the name is unknown or the page is empty. Valid for the process's life.
bool FindTestPageBytes(const std::string& file_name, const unsigned char** data, size_t* size);

}  // namespace resources
