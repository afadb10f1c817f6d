// plugin/dialogs/AnalysisCommand.cpp
// The analysis command of the plug-in object: one analysis dialog, created on the first command
// and shown again on every later one.
#include "dialogs/DlgDataZivived.h"
#include "shell/CommandSeams.h"
#include "shell/PluginObject.h"

void ExecuteDataAnalysis(CTesselDataZivivedObject& plugin, HWND mainWindow) {
  if (plugin.m_pDlgDataZivived) {
    // Place, inputs and results stay as they were.
    plugin.m_pDlgDataZivived->ShowWindow(SW_SHOW);
    return;
  }
  CDlgDataZivived* dlg = new CDlgDataZivived(plugin.m_services);
  plugin.m_pDlgDataZivived = dlg;
  dlg->Create(mainWindow);
  dlg->ShowWindow(SW_SHOW);
  dlg->CenterWindow(mainWindow);
}

void DestroyDataAnalysis(CTesselDataZivivedObject& plugin) {
  CDlgDataZivived* dlg = plugin.m_pDlgDataZivived;
  plugin.m_pDlgDataZivived = nullptr;
  // The destructor stops a run under way and waits for it, carrying out its control updates.
  delete dlg;
}
