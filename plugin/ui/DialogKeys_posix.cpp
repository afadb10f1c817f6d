// plugin/ui/DialogKeys_posix.cpp
// On POSIX the stand-in host's message loop calls IsDialogMessageA for the dialog that owns each
// message (the window layer offers no message hooks), so a dialog needs nothing more. The layer
// has no keyboard focus either.
#include "ui/DialogKeys.h"

void AttachDialogKeys(HWND) {}
void DetachDialogKeys(HWND) {}
HWND FocusedDialogControl(HWND) { return NULL; }
void RestoreDialogFocus(HWND, HWND, HWND, HWND) {}
