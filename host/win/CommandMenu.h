// host/win/CommandMenu.h
// The host's main window on Windows carries the plug-in's commands in its menu "插件": one item
// per command item the plug-in added, in the order it added them, greyed as the plug-in's
// UpdateCommandState says each time the menu opens; choosing an item runs the command.
#pragma once

#include <windows.h>

namespace tessel {

class PluginSession;

// The menu item of the session's n-th command (0-based) has the id kFirstCommandMenuId + n.
constexpr UINT kFirstCommandMenuId = 40001;

// Gives mainWindow the menu and handles it from then on (the window is subclassed). The session
// must outlive the window, or DetachCommandMenu must be called first. False when the menu
// cannot be made.
bool AttachCommandMenu(HWND mainWindow, PluginSession& session);
void DetachCommandMenu(HWND mainWindow);

// Brings the menu up to date with the session's commands and their states, as opening it does.
void RefreshCommandMenu(HWND mainWindow);

}  // namespace tessel
