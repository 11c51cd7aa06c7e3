// Where the program's files live: the per-user data folder that overrides the
// installed web application file by file, the Documents folder, and the test
// pages compiled into the executable. Stateless; safe on any thread.
#pragma once

#include <cstddef>
#include <string>

namespace host {

// $XDG_DATA_HOME/Morvane Controls/Tolvastra (no trailing '/'), or "" when the
// data folder cannot be found. The base folder is created if missing.
std::string AppDataFolder();

// The XDG documents folder (falling back to home) + '/' + |file_name|.
std::string DocumentsFilePath(const std::string& file_name);

// Reads a whole non-empty file; false for a missing, unreadable or empty file.
bool ReadWholeFile(const std::string& path, std::string* bytes);

// Reads AppDataFolder()/|relative_name|, else |relative_name| from the working
// directory. |bytes| is unchanged on failure.
bool LoadAppFile(const std::string& relative_name, std::string* bytes);

// Creates |path| and its missing parents. Fails when a non-folder is in the way.
bool CreateFolderTree(const std::string& path);

// Id of a built-in test page by exact file name, or 0.
int ResourceIdForName(const std::string& file_name);

// Bytes of a built-in test page; valid for the life of the process.
bool FindBinaryResource(int id, const unsigned char** data, size_t* size);

}  // namespace host
