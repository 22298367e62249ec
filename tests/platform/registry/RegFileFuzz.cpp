// Any text either fails to parse with a message or parses into a document whose written form
// parses back to the same written form. A start of the text that the header check refuses, the
// whole text refuses with the same message.
#include "platform/registry/RegFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    qorm::RegDocument doc;
    std::string refused;
    try {
        doc.Merge(text, "fuzz.reg");
    } catch (const qorm::ERegistryException& e) {
        refused = e.what();
    }
    // Every short start, and half and all of the text.
    std::vector<size_t> lengths{size / 2, size};
    for (size_t length = 0; length <= std::min<size_t>(size, 64); ++length)
        lengths.push_back(length);
    for (size_t length : lengths) {
        try {
            qorm::CheckRegStart(text.substr(0, length), "fuzz.reg");
        } catch (const qorm::ERegistryException& e) {
            if (refused != e.what())
                std::abort();
        }
    }
    if (!refused.empty())
        return 0;
    const std::string once = doc.Format();
    qorm::RegDocument again;
    again.Merge(once, "formatted.reg");
    if (again.Format() != once)
        std::abort();
    return 0;
}
