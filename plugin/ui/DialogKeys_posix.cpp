// plugin/ui/DialogKeys_posix.cpp
// On POSIX the stand-in host's message loop calls IsDialogMessageA for the dialog that owns each
// message (the window layer offers no message hooks), so a dialog needs nothing more.
#include "ui/DialogKeys.h"

void AttachDialogKeys(HWND) {}
void DetachDialogKeys(HWND) {}
