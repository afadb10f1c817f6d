// plugin/ui/DialogKeys.h
// Keyboard handling (Enter, Escape, Tab, the focus) of the plug-in's modeless dialogs inside a
// host whose message loop does not know them. Called by CModelessDialog on the dialog's thread.
#pragma once

#include <windows.h>

// From the dialog's creation to its destruction, its keys go through IsDialogMessage.
void AttachDialogKeys(HWND dialog);
void DetachDialogKeys(HWND dialog);

// The control of dialog (or a window inside it) that has the keyboard focus; NULL when the
// focus is elsewhere, and always on a platform without a keyboard focus.
HWND FocusedDialogControl(HWND dialog);
// When dialog is the active window and its focus is lost (nowhere, on the dialog itself, on a
// control that is disabled or hidden, or on one that is no tab stop, such as a label), gives the
// focus to control, or to fallback when control cannot take it. A focus the user has put on
// another control stays where it is; a focus on moved, the control the system moved it to when
// the run hid the focused one, counts as lost while it is still there.
void RestoreDialogFocus(HWND dialog, HWND control, HWND fallback, HWND moved = NULL);
