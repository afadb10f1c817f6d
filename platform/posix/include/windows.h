// platform/posix/include/windows.h
// The subset of the Win32 window, thread and resource API that the plug-in's dialogs and the
// stand-in host use, for POSIX. Real names, values and signatures; ANSI functions with the
// usual non-UNICODE macros. Implemented by libtesselwin (platform/posix/src).
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
// Keeps the API functions visible to other modules even when the library is built with hidden
// symbols by default.
#define TWAPI_EXPORT __attribute__((visibility("default")))
#else
#define TWAPI_EXPORT
#endif

#ifdef __cplusplus
// Unmangled names let C and C++ callers link to the same functions.
#define TW_EXTERN_C extern "C"
#else
#define TW_EXTERN_C extern
#endif
#define WINUSERAPI TW_EXTERN_C TWAPI_EXPORT
#define WINBASEAPI TW_EXTERN_C TWAPI_EXPORT

#define WINAPI
#define CALLBACK
#define APIENTRY
#ifndef __stdcall
#define __stdcall
#endif

// ---- basic types -----------------------------------------------------------------------------
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef unsigned int DWORD;  // 32 bits on every POSIX target
// An int, because long has 64 bits on common 64-bit POSIX systems and would change the layout of
// RECT, POINT and the other structures.
typedef int LONG;
typedef unsigned int ULONG;
typedef unsigned int UINT;
typedef int INT;
typedef short SHORT;
typedef unsigned short USHORT;
typedef char CHAR;
// A 16-bit unit as on Windows; wchar_t is usually 32 bits wide on POSIX, so L"" literals do not
// have this type.
typedef unsigned short WCHAR;
typedef WORD ATOM;
// The _PTR types are as wide as a pointer, which lets WPARAM, LPARAM and LRESULT carry addresses.
// Storing one of them in a DWORD or LONG cuts off the upper half on 64-bit systems.
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef ULONG_PTR DWORD_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef DWORD* LPDWORD;
typedef BYTE* LPBYTE;
typedef void* HANDLE;
typedef HANDLE* LPHANDLE;
typedef void* HGLOBAL;
typedef void* HMENU;
typedef void* HICON;
typedef void* HCURSOR;
typedef void* HBRUSH;
typedef void* HFONT;
typedef DWORD COLORREF;

// Gives each handle its own pointer type, so passing an HINSTANCE where an HWND is expected fails
// to compile. Handles that are plain void* above lack that check.
#define DECLARE_HANDLE(name) \
  struct name##__ {          \
    int unused;              \
  };                         \
  typedef struct name##__* name
DECLARE_HANDLE(HWND);
DECLARE_HANDLE(HINSTANCE);
DECLARE_HANDLE(HRSRC);
typedef HINSTANCE HMODULE;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef CONST
#define CONST const
#endif
// Counts the final zero, so the longest path that fits has 259 characters.
#define MAX_PATH 260

// For 0x00120034, LOWORD gives 0x0034 and HIWORD 0x0012. Both are unsigned: a signed value such as
// a coordinate must be cast to short after unpacking.
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
// The reverse of LOWORD and HIWORD: MAKELONG(0x34, 0x12) is 0x00120034. The high half is widened
// to DWORD before the shift, so its top bit does not overflow an int.
#define MAKELONG(a, b) \
  ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))
// The step through DWORD prevents sign extension on 64-bit systems: halves 0 and 0x8000 give
// 0x80000000, not 0xFFFFFFFF80000000.
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKELRESULT(l, h) ((LRESULT)(DWORD)MAKELONG(l, h))
// A name below 0x10000 is a number dressed as a pointer. This test must come before any read
// through it, since such a pointer addresses no string.
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA

// right and bottom lie just outside the rectangle, so the width is right - left with no + 1.
typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT, *LPRECT;
typedef const RECT* LPCRECT;
typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT, *LPPOINT;

// Months count from 1, days of the week from 0 for Sunday.
typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
// Unlike a window procedure, a dialog procedure returns whether it handled the message; a
// message's actual result is generally stored under DWLP_MSGRESULT.
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID);

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *LPMSG;

typedef struct tagNMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
} NMHDR, *LPNMHDR;

// WM_NCCREATE and WM_CREATE pass this in lParam, with the last argument of CreateWindowExA in
// lpCreateParams. Note the order: cy stands before cx and y before x.
typedef struct tagCREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTA, *LPCREATESTRUCTA;

// lpfnWndProc serves all windows of the class; cbWndExtra reserves bytes per window, reached with
// non-negative indexes in GetWindowLongPtrA.
typedef struct tagWNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
} WNDCLASSA, *LPWNDCLASSA;

// Dialog templates are byte streams; these name them as the API does.
typedef struct DLGTEMPLATE_ {
  // Packed to the 18 bytes of the stream (two DWORDs and five 16-bit fields); normal alignment
  // would pad it to 20 and misplace the menu, class and title data that follow.
  DWORD style;
  DWORD dwExtendedStyle;
  WORD cdit;
  short x;
  short y;
  short cx;
  short cy;
} __attribute__((packed)) DLGTEMPLATE;
typedef const DLGTEMPLATE* LPCDLGTEMPLATEA;
typedef const DLGTEMPLATE* LPCDLGTEMPLATE;

// ---- window styles ---------------------------------------------------------------------------
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
// WS_GROUP and WS_TABSTOP share their bits with WS_MINIMIZEBOX and WS_MAXIMIZEBOX: the meaning
// depends on whether the window is a control or a framed window.
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_CLIENTEDGE 0x00000200L

#define DS_ABSALIGN 0x01L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_FIXEDSYS 0x0008L
#define DS_CENTER 0x0800L
// With DS_SETFONT in the style, the template carries a font size and face name after the title,
// which a reader of the stream must step over.
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
// The low bits are a number, not flags: mask the style first, then compare for equality.
#define BS_TYPEMASK 0x0000000FL
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_LEFTNOWORDWRAP 0x0000000CL
#define SS_TYPEMASK 0x0000001FL
#define ES_LEFT 0x0000L
#define ES_AUTOHSCROLL 0x0080L
#define ES_READONLY 0x0800L
#define CBS_DROPDOWN 0x0002L
// Contains the bit of CBS_DROPDOWN (3 against 2), so testing that bit alone does not tell the two
// apart.
#define CBS_DROPDOWNLIST 0x0003L
#define CBS_SORT 0x0100L

// ---- messages --------------------------------------------------------------------------------
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
// The length leaves out the final zero, so a buffer for WM_GETTEXT needs one byte more.
#define WM_GETTEXTLENGTH 0x000E
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_SHOWWINDOW 0x0018
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_NOTIFY 0x004E
#define WM_NCCREATE 0x0081
// The last message a window receives, and so the place to release data tied to it.
#define WM_NCDESTROY 0x0082
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_INITDIALOG 0x0110
// LOWORD(wParam) is the control id, HIWORD(wParam) the notification code such as BN_CLICKED, and
// lParam the control's handle.
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
// Numbers from here up to 0x7FFF belong to the window class, so they overlap: DM_SETDEFID and
// PBM_SETRANGE are both 0x0401.
#define WM_USER 0x0400
#define WM_APP 0x8000

#define SC_CLOSE 0xF060
#define VK_RETURN 0x0D
#define VK_ESCAPE 0x1B

#define BN_CLICKED 0
// Acts like a mouse click on the button, whose parent then gets WM_COMMAND with BN_CLICKED.
#define BM_CLICK 0x00F5
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EM_SETREADONLY 0x00CF
// The answer holds the button's id in its low word and DC_HASDEFID in its high word; without a
// default button it is 0.
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DC_HASDEFID 0x534B

#define CB_OKAY 0
// Reports both a failure and "nothing selected". Compare it as a signed LRESULT.
#define CB_ERR (-1)
#define CBN_SELCHANGE 1
#define CB_ADDSTRING 0x0143
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_RESETCONTENT 0x014B
#define CB_SETCURSEL 0x014E
// Compares whole entries without regard to case; a start index of -1 in wParam searches the list
// from the top.
#define CB_FINDSTRINGEXACT 0x0158

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONINFORMATION MB_ICONASTERISK
// Separates the button set from the icon: MB_YESNO | MB_ICONQUESTION is 0x24, and masking gives
// back 4, which is MB_YESNO.
#define MB_TYPEMASK 0x0000000FL

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// The SWP_NO bits switch parts of SetWindowPos off: without SWP_NOSIZE or SWP_NOMOVE the passed
// size or position is applied, even if it is 0.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
// Equal to null, so a null insertAfter raises the window unless SWP_NOZORDER is given.
#define HWND_TOP ((HWND)0)

#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_ID (-12)
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_USERDATA (-21)
#define GWLP_ID (-12)
#define DWLP_MSGRESULT 0
// The DWLP_ values are byte offsets: with 8-byte pointers the result is at 0, the procedure at 8
// and the user data at 16.
#define DWLP_DLGPROC DWLP_MSGRESULT + sizeof(LRESULT)
#define DWLP_USER DWLP_DLGPROC + sizeof(DLGPROC)

#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
// Gives the real parent only, whereas GetParent returns the owner for a popup window.
#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3

// The cast is needed because 0x80000000 does not fit a signed int; the result is the smallest int.
#define CW_USEDEFAULT ((int)0x80000000)
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002
#define QS_KEY 0x0001
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_HOTKEY 0x0080
#define QS_ALLPOSTMESSAGE 0x0100
#define QS_RAWINPUT 0x0400
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY | QS_RAWINPUT)
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
// Differs from QS_ALLEVENTS by QS_SENDMESSAGE: a wait with this mask also wakes for messages sent
// by other threads.
#define QS_ALLINPUT (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY | QS_SENDMESSAGE)
// PeekMessageA reads these from the high word of removeMsg, so the QS_ bits move up by 16:
// PM_QS_SENDMESSAGE is 0x00400000.
#define PM_QS_INPUT (QS_INPUT << 16)
#define PM_QS_POSTMESSAGE ((QS_POSTMESSAGE | QS_HOTKEY | QS_TIMER) << 16)
#define PM_QS_SENDMESSAGE (QS_SENDMESSAGE << 16)

// ---- kernel objects --------------------------------------------------------------------------
#define INFINITE 0xFFFFFFFF
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_ABANDONED 0x00000080L
#define WAIT_TIMEOUT 258L
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)
// GetExitCodeThread reports this for a running thread, so a thread should not end with 259 itself;
// waiting on the handle gives a clear answer.
#define STILL_ACTIVE 259
#define THREAD_PRIORITY_NORMAL 0

// ---- resources -------------------------------------------------------------------------------
#define RT_DIALOG MAKEINTRESOURCE(5)
// Strings are stored in blocks of 16: string 100 lies in block 100 / 16 + 1 = 7 as entry 4,
// counted from 0.
#define RT_STRING MAKEINTRESOURCE(6)

// ---- kernel32 ----------------------------------------------------------------------------------
WINBASEAPI HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES attributes, size_t stackSize,
                                      LPTHREAD_START_ROUTINE start, LPVOID parameter,
                                      DWORD creationFlags, LPDWORD threadId);
WINBASEAPI DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Closing a thread's handle does not end the thread; it only gives up the means to wait for it.
WINBASEAPI BOOL WINAPI CloseHandle(HANDLE handle);
WINBASEAPI BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
// Wraps to 0 after about 49.7 days. Subtract as DWORD to measure time: from 0xFFFFFFF0 to 0x10 is
// still 0x20, or 32 ms.
WINBASEAPI DWORD WINAPI GetTickCount(void);
// Modules (shared objects): the handle is the object's base address, as the module handle is on
// Windows. GetModuleHandleExA knows only GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS (with or without
// ..._UNCHANGED_REFCOUNT) and fails for an address in the program itself; without
// ..._UNCHANGED_REFCOUNT the object gets one more reference, which FreeLibrary gives back.
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004
WINBASEAPI BOOL WINAPI GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE* module);
WINBASEAPI BOOL WINAPI FreeLibrary(HMODULE module);
// Gives back one reference to module and ends the calling thread with exitCode, without
// returning into any frame of the thread's function (the module may be unloaded by then). On a
// thread of CreateThread it leaves through the thread's start: the frames between must hold no
// object with a destructor. On any other thread it ends the thread with pthread_exit.
WINBASEAPI void WINAPI FreeLibraryAndExitThread(HMODULE module, DWORD exitCode);
// Multiplies in 64 bits and rounds to the nearest integer, so MulDiv(7, 1, 2) is 4. A zero
// denominator or a result that does not fit gives -1.
WINBASEAPI int WINAPI MulDiv(int number, int numerator, int denominator);
// The order of use is FindResourceA, LoadResource, LockResource; SizeofResource takes the HRSRC of
// the first step, not the loaded handle.
WINBASEAPI HRSRC WINAPI FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
WINBASEAPI HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource);
WINBASEAPI LPVOID WINAPI LockResource(HGLOBAL data);
WINBASEAPI DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource);
#define FindResource FindResourceA

// ---- user32: windows -------------------------------------------------------------------------
WINUSERAPI ATOM WINAPI RegisterClassA(const WNDCLASSA* wc);
WINUSERAPI BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE instance);
// For a WS_CHILD window the menu argument is the control id, the one GetDlgItem later searches
// for.
WINUSERAPI HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName,
                                       DWORD style, int x, int y, int width, int height,
                                       HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
#define CreateWindowA(c, n, s, x, y, w, h, p, m, i, a) \
  CreateWindowExA(0, c, n, s, x, y, w, h, p, m, i, a)
// Creates a modeless dialog and returns while it is open: the caller runs the message loop, passes
// messages through IsDialogMessageA and closes it with DestroyWindow.
WINUSERAPI HWND WINAPI CreateDialogIndirectParamA(HINSTANCE instance,
                                                  LPCDLGTEMPLATEA dialogTemplate, HWND parent,
                                                  DLGPROC dialogProc, LPARAM initParam);
// Works only on the thread that created the window; other threads have to ask that thread by
// message.
WINUSERAPI BOOL WINAPI DestroyWindow(HWND hwnd);
WINUSERAPI LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
WINUSERAPI BOOL WINAPI IsWindow(HWND hwnd);
WINUSERAPI BOOL WINAPI IsWindowVisible(HWND hwnd);
WINUSERAPI BOOL WINAPI IsWindowEnabled(HWND hwnd);
WINUSERAPI BOOL WINAPI ShowWindow(HWND hwnd, int cmdShow);
WINUSERAPI BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable);
WINUSERAPI BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text);
WINUSERAPI int WINAPI GetWindowTextA(HWND hwnd, LPSTR buffer, int maxCount);
WINUSERAPI int WINAPI GetWindowTextLengthA(HWND hwnd);
WINUSERAPI int WINAPI GetClassNameA(HWND hwnd, LPSTR buffer, int maxCount);
WINUSERAPI HWND WINAPI GetParent(HWND hwnd);
WINUSERAPI HWND WINAPI GetAncestor(HWND hwnd, UINT flags);
WINUSERAPI HWND WINAPI GetWindow(HWND hwnd, UINT cmd);
// Searches direct children only and gives null when none has the id.
WINUSERAPI HWND WINAPI GetDlgItem(HWND dialog, int id);
WINUSERAPI int WINAPI GetDlgCtrlID(HWND hwnd);
WINUSERAPI LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index);
WINUSERAPI LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
WINUSERAPI BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect);
WINUSERAPI BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect);
// Nothing is drawn here: TRUE for an existing window.
WINUSERAPI BOOL WINAPI InvalidateRect(HWND hwnd, LPCRECT rect, BOOL erase);
// Converts dialog units in place, a quarter of the base width and an eighth of the base height:
// with a base of 6 by 13, 40 by 16 units become 60 by 26 pixels.
WINUSERAPI BOOL WINAPI MapDialogRect(HWND dialog, LPRECT rect);
WINUSERAPI BOOL WINAPI SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy,
                                    UINT flags);
WINUSERAPI int WINAPI GetSystemMetrics(int index);
WINUSERAPI HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName);

// ---- user32: messages ------------------------------------------------------------------------
WINUSERAPI LRESULT WINAPI SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Returns before the message is handled, so a pointer in it must outlive the call; a local buffer
// needs SendMessageA.
WINUSERAPI BOOL WINAPI PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
WINUSERAPI BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax,
                                    UINT removeMsg);
WINUSERAPI BOOL WINAPI TranslateMessage(const MSG* msg);
WINUSERAPI LRESULT WINAPI DispatchMessageA(const MSG* msg);
// Handles Tab, Enter and Escape for the dialog. After TRUE the message is used up and must not be
// translated or dispatched again.
WINUSERAPI BOOL WINAPI IsDialogMessageA(HWND dialog, LPMSG msg);
WINUSERAPI UINT WINAPI RegisterWindowMessageA(LPCSTR name);
// Returns WAIT_OBJECT_0 + count when messages arrived. Input already seen by an earlier peek does
// not wake it, so the queue must be emptied before each wait.
WINUSERAPI DWORD WINAPI MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                                  DWORD milliseconds, DWORD wakeMask);
WINUSERAPI int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
// Returns the number of characters copied without the zero, cut to the buffer, or 0 when the
// string does not exist.
WINUSERAPI int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);

// These macros replace the plain word wherever it appears after this include, so a method named
// SendMessage or GetClassName is renamed too.
#define RegisterClass RegisterClassA
#define UnregisterClass UnregisterClassA
#define CreateWindowEx CreateWindowExA
#define CreateWindow CreateWindowA
#define CreateDialogIndirectParam CreateDialogIndirectParamA
#define DefWindowProc DefWindowProcA
#define SetWindowText SetWindowTextA
#define GetWindowText GetWindowTextA
#define GetWindowTextLength GetWindowTextLengthA
#define GetClassName GetClassNameA
#define GetWindowLongPtr GetWindowLongPtrA
#define SetWindowLongPtr SetWindowLongPtrA
#define FindWindow FindWindowA
#define SendMessage SendMessageA
#define PostMessage PostMessageA
#define PeekMessage PeekMessageA
#define DispatchMessage DispatchMessageA
#define IsDialogMessage IsDialogMessageA
#define RegisterWindowMessage RegisterWindowMessageA
#define MessageBox MessageBoxA
#define LoadString LoadStringA
