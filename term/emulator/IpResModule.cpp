/*
 * Finds a resource by a linear scan of the module; the first name that IpSameText matches wins.
 */
#include "term/emulator/IpResModule.h"

#include "term/emulator/IpKeyString.h"

namespace qorm {

const TIpResource* IpFindResource(TIpResModule Module, std::string_view Name) noexcept
{
    for (const TIpResource& r : Module)
        if (IpSameText(r.Name, Name))
            return &r;
    return nullptr;
}

} // namespace qorm
