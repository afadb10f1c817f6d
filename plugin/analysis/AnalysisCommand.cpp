// plugin/analysis/AnalysisCommand.cpp
// TEMPORARY until the analysis dialog lands: the command reaches no dialog yet.
#include "shell/CommandSeams.h"
#include "shell/PluginObject.h"

void ExecuteDataAnalysis(CTesselDataZivivedObject&, HWND) {}
void DestroyDataAnalysis(CTesselDataZivivedObject& plugin) { plugin.m_pDlgDataZivived = nullptr; }
