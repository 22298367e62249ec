/*
 * Creates the window objects into their global pointers, fMain first because the next three are
 * built from it, and destroys them in reverse, nulling each pointer. The callbacks set here read
 * fMain when they run, not when they are created.
 */
#include "remote/panel/Forms.h"

#include "remote/panel/TfAbout.h"
#include "remote/settings/TfSettings.h"
#include "remote/settings/TfSubnet.h"
#include "remote/trend/TfChartSettings.h"
#include "remote/trend/TfTrend.h"
#include "remote/vprint/TfVPrint.h"

#include "platform/core/CompanionFocus.h"
#include "platform/skin/SkinButton.h"

#include <QLineEdit>

namespace qorm {

void CreateForms(ITerminalAccess& access, TSkinStore& skins)
{
    fMain = new TfMain(access, skins);
    fSettings = new TfSettings(fMain);
    fSubnet = new TfSubnet(fMain);
    fVPrint = new TfVPrint(&skins);
    // Powering the printer off releases the main window's print button and runs its click handler.
    fVPrint->PowerOff = [] { fMain->bShowPrint->SetDown(false); fMain->bShowPrintClick(); };
    fAbout = new TfAbout(fMain);
    fTrend = new TfTrend(&skins);
    fChartSettings = new TfChartSettings();
    // Typing reaches the terminal whatever the user does in the companions.
    TCompanionFocus::Instance().SetTypingLine(fMain->eInput);
    fVPrint->PinnedPlace = [] { return fMain->PrinterPlace(); };
    fTrend->PinnedPlace = [] { return fMain->TrendPlace(); };
}

template <typename T>
static void Free(T*& form)
{
    // Nulling makes a repeated DestroyForms delete nothing.
    delete form;
    form = nullptr;
}

void DestroyForms()
{
    Free(fChartSettings);
    Free(fTrend);
    Free(fAbout);
    Free(fVPrint);
    Free(fSubnet);
    Free(fSettings);
    Free(fMain);
}

} // namespace qorm
