// plugin/export/ExportCommand.cpp
// TEMPORARY until the export dialog lands: the command reaches no dialog yet.
#include "shell/CommandSeams.h"
#include "shell/PluginObject.h"

void ExecuteDataExport(CTesselDataZivivedObject&, HWND) {}
int IsDataExportRunning(CTesselDataZivivedObject&) { return 0; }
void DestroyDataExport(CTesselDataZivivedObject& plugin) { plugin.m_pDlgOutput = nullptr; }
