// plugin/shell/CommandSeams.h
// How the plug-in object reaches its two dialogs. The analysis dialog code implements the
// first group, the export dialog code the second. All calls come on the host's UI thread.
#pragma once

#include "shell/HostApi.h"

class CTesselDataZivivedObject;

// Command 1: shows the existing analysis dialog, or creates it with mainWindow as parent, shows
// it and centres it over mainWindow.
void ExecuteDataAnalysis(CTesselDataZivivedObject& plugin, HWND mainWindow);
// At destruction of the plug-in object: stops a running analysis, waits for it while letting
// its control updates through, destroys the dialog and clears m_pDlgDataZivived.
void DestroyDataAnalysis(CTesselDataZivivedObject& plugin);

// Command 2: destroys the previous export dialog (stopping and waiting for its run), then
// creates a new one with mainWindow as parent, shows it and centres it.
void ExecuteDataExport(CTesselDataZivivedObject& plugin, HWND mainWindow);
// True while the export dialog exists and its m_bRunning is set.
int IsDataExportRunning(CTesselDataZivivedObject& plugin);
// At destruction of the plug-in object: sets the dialog's m_bCancel, destroys its window,
// frees it and clears m_pDlgOutput.
void DestroyDataExport(CTesselDataZivivedObject& plugin);
