// Where the program's files live: the per-user data folder that overrides the
// installed web application file by file, the Documents folder, and the test
// pages compiled into the executable. Stateless; safe on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// $XDG_DATA_HOME/Morvane Controls/Tolvastra (no trailing '/'), or "" when the
// data folder cannot be found. The base folder is created if missing.
std::string AppDataFolder();

// The code of the language the user chose ("de"), read from the "lang.code"
// entry of the per-user copy of the selected language file
// (AppDataFolder()/webapp/languages/lang.jsonp); "en" when there is none.
// The host's own messages follow it.
std::string SelectedLanguageCode();

// The XDG documents folder (created if missing; home when there is none)
// + '/' + |file_name| with any '/' in it replaced; "" when no folder is known.
std::string DocumentsFilePath(const std::string& file_name);

// Reads a whole non-empty regular file; false for a missing, unreadable or
// empty file and for one of 4 GiB or more.
bool ReadWholeFile(const std::string& path, std::string* bytes);

// The places a program file is looked for, in order: the per-user copy
// AppDataFolder()/|relative_name| (left out when there is no data folder),
// then the installed copy InstalledPath(|relative_name|) (install_layout.h:
// the package's data folder, or the working directory of a development run).
std::vector<std::string> AppFilePlaces(const std::string& relative_name);

// Reads the first readable, non-empty file of AppFilePlaces(|relative_name|).
// |bytes| is unchanged on failure.
bool LoadAppFile(const std::string& relative_name, std::string* bytes);

// Creates |path| and its missing parents; true when it already is a folder.
// Fails with errno EEXIST when a non-folder has that path.
bool CreateFolderTree(const std::string& path);

// Creates AppDataFolder()/|relative_folder| and its missing parents. False,
// creating nothing, when there is no data folder.
bool CreateAppDataFolderTree(const std::string& relative_folder);

// Id of a built-in test page by exact file name, or 0.
int ResourceIdForName(const std::string& file_name);

// Bytes of a built-in test page; valid for the life of the process.
bool FindBinaryResource(int id, const unsigned char** data, size_t* size);

}  // namespace platform
