// A test's store seeded from .reg text in one import: a write per value would sync the store
// file once per value.
#pragma once

#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace qorm::test {

// A DWORD value as .reg text writes it ("dword:0000000a").
inline std::string RegDword(int32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "dword:%08x", uint32_t(v));
    return buf;
}

// Writes `text` to `file` and imports it into the store at `storePath`. Call through
// ASSERT_NO_FATAL_FAILURE where the test goes on only with the seed in place.
inline void ImportRegText(const std::string& text, const std::string& file, const std::string& storePath)
{
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr) << file;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    TRegistry::ImportFile(file, storePath);
}

} // namespace qorm::test
