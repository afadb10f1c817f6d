// plugin/ui/DialogKeys.h
// Keyboard handling (Enter, Escape, Tab) of the plug-in's modeless dialogs inside a host whose
// message loop does not know them. Called by CModelessDialog on the dialog's thread.
#pragma once

#include <windows.h>

// From the dialog's creation to its destruction, its keys go through IsDialogMessage.
void AttachDialogKeys(HWND dialog);
void DetachDialogKeys(HWND dialog);
