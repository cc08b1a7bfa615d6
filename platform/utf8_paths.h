#pragma once
// File names as the tool and the host library handle them: UTF-8 text
// everywhere inside. On Windows the system's wide-character calls are used at
// the edges, so any name works whatever the ANSI code page; elsewhere a name's
// bytes pass through unchanged.

#include <cstdio>
#include <string>
#include <vector>

namespace tarnwick::platform {

// The folder part of a path ("." when it has none).
std::string directoryOf(const std::string& path);

// The path of the running executable, or empty if the system does not say.
std::string executablePath();

// fopen for a UTF-8 name.
std::FILE* openFile(const std::string& path, const char* mode);

// Whether path names something that exists, and if so whether it is a
// folder; errno tells why not when it does not.
bool pathExists(const std::string& path, bool* isFolder = nullptr);

// rename and remove for UTF-8 names. The rename replaces an existing target;
// when it fails, reason says why.
bool renameFile(const std::string& from, const std::string& to, std::string& reason);
bool removeFile(const std::string& path);
// Makes the folder (its parent must exist); true also if it exists already.
bool makeFolder(const std::string& path, std::string& reason);

#ifdef _WIN32
std::wstring widened(const std::string& utf8);
std::string narrowed(const std::wstring& wide);
// The program's arguments, its own name first, as UTF-8, from the wide
// command line (the narrow argv holds only what the ANSI code page can).
std::vector<std::string> commandLineArguments();
// The system's text for an error code, in UTF-8.
std::string errorText(unsigned long code);
#endif

}  // namespace tarnwick::platform
