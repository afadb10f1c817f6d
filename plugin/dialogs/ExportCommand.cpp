// plugin/dialogs/ExportCommand.cpp
// The export command of the plug-in object: a fresh export dialog on every command.
#include "dialogs/DlgOutput.h"
#include "shell/CommandSeams.h"
#include "shell/PluginObject.h"

void ExecuteDataExport(CTesselDataZivivedObject& plugin, HWND mainWindow) {
  if (plugin.m_pDlgOutput) {
    // Destroying the window stops the run and waits for it.
    plugin.m_pDlgOutput->DestroyWindow();
    delete plugin.m_pDlgOutput;
    plugin.m_pDlgOutput = nullptr;
  }
  CDlgOutput* dlg = new CDlgOutput(plugin.m_services);
  plugin.m_pDlgOutput = dlg;
  dlg->Create(mainWindow);
  dlg->ShowWindow(SW_SHOW);
  dlg->CenterWindow(mainWindow);
}

int IsDataExportRunning(CTesselDataZivivedObject& plugin) {
  return plugin.m_pDlgOutput && plugin.m_pDlgOutput->IsRunning() ? 1 : 0;
}

void DestroyDataExport(CTesselDataZivivedObject& plugin) {
  if (!plugin.m_pDlgOutput) return;
  plugin.m_pDlgOutput->Cancel();
  plugin.m_pDlgOutput->DestroyWindow();
  delete plugin.m_pDlgOutput;
  plugin.m_pDlgOutput = nullptr;
}
