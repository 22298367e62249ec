// The program's seven windows, created in the program's order and destroyed in reverse.
#pragma once

#include "remote/panel/TfMain.h"

namespace qorm {

// fMain, fSettings, fSubnet, fVPrint, fAbout, fTrend, fChartSettings; the companions dock to
// the main window.
void CreateForms(ITerminalAccess& access, TSkinStore& skins);
void DestroyForms();

} // namespace qorm
