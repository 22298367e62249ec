// The scripted tests of this program run over real sockets on loopback.
#include "tests/term/ftp/LoopNet.h"
#include "tests/term/ftp/ScriptFixture.h"

namespace qorm::ftp::test {

std::vector<std::string> TestNetKinds()
{
    return {"loopback"};
}

std::unique_ptr<TestNet> MakeTestNet(const std::string&)
{
    return std::make_unique<LoopNet>();
}

} // namespace qorm::ftp::test
