// plugin/util/Folder.h
// Folder test and creation for the plug-in's output folder. Paths are 8-bit text in code page
// 936; the separator is '\' on Windows and '/' elsewhere. On Windows a path is a drive path
// (C:\a\b) or a network path (\\server\share\a); on POSIX an absolute path starts at '/'.
// Relative paths are taken from the process's current folder.
#pragma once

#include <string>

// True when the folder can be searched and holds at least one entry (its own "." counts), so an
// empty folder exists; a drive root without any entry does not.
bool FolderExists(std::string path);

// Creates every missing folder of path, outermost first. True when all of them exist at the end;
// the first folder that cannot be created ends the call with false (the ones made stay).
bool CreateFolderTree(std::string path);

namespace tdv {

// Position of the first separator in text at or after from, stepping over double-byte
// characters (util/Gbk.h), or npos.
size_t FindSeparator(const std::string& text, char sep, size_t from = 0);
// True when the last character of text (not a trail byte) is sep.
bool EndsWithSeparator(const std::string& text, char sep);
// The folder part of path: up to and including its last separator (empty without one).
std::string FolderPart(const std::string& path, char sep);

}  // namespace tdv
