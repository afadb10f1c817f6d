// plugin/ui/CommonDialogs.h
// The system's common dialogs and the shell, as the plug-in uses them. Texts are GBK bytes.
// On POSIX they are answered by the host (see platform/posix/include/tesselwin.h).
#pragma once

#include <windows.h>

#include <string>

// A message box with an OK button; returns when it has been closed. May be called from a worker.
void ShowMessageBox(HWND owner, const std::string& text);

// The save-file dialog: title, filter in the system's form (pairs of zero-terminated texts ended
// by an empty one, e.g. std::string("Text Files(*.xls)\0*.xls\0All Files(*.*)\0*.*\0", 43)),
// the first filter preselected, defaultExt added to a name without extension, no preset name,
// a question before an existing file is replaced, no read-only box. TRUE and *path set, or
// FALSE when cancelled.
BOOL SaveFileDialog(HWND owner, const std::string& title, const std::string& filter,
                    const std::string& defaultExt, std::string* path);

// The folder browser, rooted at the desktop, file-system folders only. TRUE and *path set to
// the chosen folder (as the system gives it, no separator added), or FALSE when cancelled or
// when the choice has no file-system path.
BOOL BrowseForFolder(HWND owner, const std::string& title, std::string* path);

// Opens folder with the shell's default action ("open") in a normal window. TRUE on success.
BOOL ShellOpenFolder(HWND owner, const std::string& folder);
