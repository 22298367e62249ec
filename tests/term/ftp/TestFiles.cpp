/*
 * Provides local-file helpers for the tests. TempDir makes a unique folder under gtest's temp
 * directory and removes it with its contents on destruction. Files are read and written whole in
 * binary mode. Pattern fills bytes from a xorshift generator, so equal-sized blocks at different
 * offsets differ.
 */
#include "tests/term/ftp/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qorm::ftp::test {

TempDir::TempDir()
{
    std::string templ = ::testing::TempDir() + "qormftp-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, which is why the buffer must be writable.
    if (!::mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    Dir = templ;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(Dir, ec);
}

std::vector<std::string> TempDir::Names() const
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Dir))
        names.push_back(e.path().filename().string());
    // Sorted because directory iteration order is unspecified.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

bool FileExists(const std::string& path)
{
    return std::filesystem::exists(path);
}

std::string Pattern(size_t size, unsigned seed)
{
    std::string s(size, '\0');
    // The seed is mixed into the start state; shifts of 13, 17 and 5 step the state, and each byte
    // is its low 8 bits.
    uint32_t x = 2463534242u ^ seed;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = char(x);
    }
    return s;
}

} // namespace qorm::ftp::test
