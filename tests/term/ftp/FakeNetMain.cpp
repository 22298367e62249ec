// The scripted tests of this program run on the in-memory network.
#include "tests/term/ftp/FakeNet.h"
#include "tests/term/ftp/ScriptFixture.h"

namespace qorm::ftp::test {

std::vector<std::string> TestNetKinds()
{
    return {"fake"};
}

std::unique_ptr<TestNet> MakeTestNet(const std::string&)
{
    return std::make_unique<FakeNet>();
}

} // namespace qorm::ftp::test
