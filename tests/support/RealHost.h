// Tests against a real host program (a Telnet daemon, a shell) look the program up here. On a
// developer's machine a missing program skips the test; under CI (CI set and not empty) it is
// a failure, so that a broken set-up does not pass green.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace qorm::test {

inline bool UnderCi()
{
    const char* ci = std::getenv("CI");
    return ci && *ci;
}

// Fails or skips the current test when the program at path cannot be run. The caller returns
// when the test has been skipped or failed (IsSkipped() or HasFatalFailure()).
inline void RequireRealHost(const char* path, const std::string& missing)
{
    if (::access(path, X_OK) == 0)
        return;
    if (UnderCi())
        FAIL() << path << " is missing under CI: " << missing;
    GTEST_SKIP() << path << " is not installed: " << missing;
}

} // namespace qorm::test
