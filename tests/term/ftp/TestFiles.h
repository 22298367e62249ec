// Local files of the tests: a fresh folder per test and bytes that show any misplaced block.
#pragma once

#include <string>
#include <vector>

namespace qorm::ftp::test {

// A fresh folder for the test's local files, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return Dir; }
    std::string File(const std::string& name) const { return Dir + "/" + name; }
    std::vector<std::string> Names() const;

private:
    std::string Dir;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// Bytes that show any misplaced, lost or doubled block.
std::string Pattern(size_t size, unsigned seed = 1);

} // namespace qorm::ftp::test
