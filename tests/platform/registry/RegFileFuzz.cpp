// Any text either fails to parse with a message or parses into a document whose written form
// parses back to the same written form.
#include "platform/registry/RegFile.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    qorm::RegDocument doc;
    try {
        doc.Merge(text, "fuzz.reg");
    } catch (const qorm::ERegistryException&) {
        return 0;
    }
    const std::string once = doc.Format();
    qorm::RegDocument again;
    again.Merge(once, "formatted.reg");
    if (again.Format() != once)
        std::abort();
    return 0;
}
