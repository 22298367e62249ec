// A panel fixture on the real terminal-access library and a simulated terminal process: the
// tear-down closes the windows, then the library, then stops the simulator, in that order, so
// no poll reaches a simulator that is already gone.
#pragma once

#include "tests/remote/panel/PanelFixture.h"
#include "tools/qormsim/sim_process.h"

#include <cstdlib>

namespace qorm::test {

class SimPanelFixture : public PanelFixture {
protected:
    void TearDown() override
    {
        DestroyForms();
        library.CloseProcess();
        sim.stop();
        unsetenv("QORMAPI_PORT");
        PanelFixture::TearDown();
    }

    TQormApiAccess library;
    qormsim::SimProcess sim;
};

} // namespace qorm::test
