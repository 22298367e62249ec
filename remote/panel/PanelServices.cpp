/*
 * Builds a services record that keeps only a pointer to the given access, so the access must
 * outlive the record.
 */
#include "remote/panel/PanelServices.h"

namespace qorm {

TPanelServices MakePanelServices(ITerminalAccess& access)
{
    TPanelServices services;
    services.Access = &access;
    return services;
}

} // namespace qorm
