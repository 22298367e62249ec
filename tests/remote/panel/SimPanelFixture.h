// A fixture on the real terminal-access library and a simulated terminal process, over the
// panel's fixture or one built on it (the settings dialog's): the tear-down closes the windows,
// then the library, then stops the simulator, in that order, so no poll reaches a simulator
// that is already gone.
#pragma once

#include "tests/remote/panel/PanelFixture.h"
#include "tools/qormsim/sim_process.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace qorm::test {

template <typename Base>
class WithSimulator : public Base {
protected:
    void TearDown() override
    {
        this->DestroyForms();
        library.CloseProcess();
        sim.stop();
        unsetenv("QORMAPI_PORT");
        Base::TearDown();
    }

    // Starts qormsim with `args` (free data, Telnet and control ports; a free print port too
    // unless `freePrintPort` is false) and points the library at its data port. Call through
    // ASSERT_NO_FATAL_FAILURE.
    void StartSimulator(const std::vector<std::string>& args, bool freePrintPort = true)
    {
        std::string error;
        ASSERT_TRUE(sim.start(QORM_BIN_DIR "/qormsim", args, &error, freePrintPort)) << error;
        setenv("QORMAPI_PORT", std::to_string(sim.dataPort()).c_str(), 1);
    }

    TQormApiAccess library;
    qormsim::SimProcess sim;
};

using SimPanelFixture = WithSimulator<PanelFixture>;

} // namespace qorm::test
