// platform/posix/include/shellapi.h: opening a file or folder with the shell, for POSIX (reported
// to the host).
#pragma once

#include <windows.h>

WINUSERAPI HINSTANCE WINAPI ShellExecuteA(HWND hwnd, LPCSTR operation, LPCSTR file,
                                          LPCSTR parameters, LPCSTR directory, INT showCmd);
#define ShellExecute ShellExecuteA
