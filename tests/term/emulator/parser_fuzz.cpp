// Fuzz target of the VT100 parser: any byte stream, checked against what the parser promises
// its emulator after every byte, and against a second parser that takes runs of text at once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "term/emulator/IpVT100Parser.h"

using namespace qorm;

namespace {

void Check(bool Condition)
{
    if (!Condition)
        std::abort();
}

void CheckResult(TIpVT100Parser& Parser, TIpParserCmdType Result, uint8_t Ch)
{
    const int Count = Parser.ArgumentCount();
    Check(Count >= 0 && Count <= TIpVT100Parser::MaxArguments);
    switch (Result) {
    case pctChar:
        Check(Ch >= 0x20 && Ch <= 0x7E && Parser.Command() == IpVT100Cmd::Char && Count == 0);
        break;
    case pct8bitChar:
        Check(Ch >= 0x7F && Parser.Command() == IpVT100Cmd::Char && Count == 0);
        break;
    case pctNone:
        Check(Parser.Command() == IpVT100Cmd::None && Parser.tpGetSequence().empty());
        break;
    case pctComplete: {
        // Every argument is readable; only the private marker and omitted ones are negative.
        for (int a = 0; a < Count; ++a)
            Check(Parser.tpGetArgument(a) >= IpArgPrivate);
        Check(Parser.tpGetArgument(Count) == 0);
        const size_t Length = Parser.tpGetSequence().size();
        Check(Length <= static_cast<size_t>(TIpVT100Parser::MaxSequence));
        Check(Parser.Command() == IpVT100Cmd::None || Length > 0);
        break;
    }
    case pctPending:
        Check(Ch >= 0x20 || Ch == 0x1B);
        break;
    }
    Check(Parser.State() != psIdle); // every byte leaves a state to go on from
}

void CheckSame(TIpVT100Parser& A, TIpVT100Parser& B)
{
    Check(A.State() == B.State() && A.Command() == B.Command()
          && A.ArgumentCount() == B.ArgumentCount() && A.InVT52Mode() == B.InVT52Mode());
    for (int a = 0; a < A.ArgumentCount(); ++a)
        Check(A.tpGetArgument(a) == B.tpGetArgument(a));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TIpVT100Parser ByteWise, Bulk;
    for (size_t i = 0; i < Size;) {
        const size_t Text = Bulk.TakePrintable(Data + i, Size - i);
        for (size_t k = 0; k < Text; ++k)
            Check(ByteWise.ProcessChar(Data[i + k]) == pctChar);
        if (Text == 0) {
            const TIpParserCmdType Result = ByteWise.ProcessChar(Data[i]);
            CheckResult(ByteWise, Result, Data[i]);
            Check(Bulk.ProcessChar(Data[i]) == Result);
            i += 1;
        }
        i += Text;
        CheckSame(ByteWise, Bulk);
    }
    ByteWise.Clear();
    Check(ByteWise.Command() == IpVT100Cmd::None && ByteWise.ArgumentCount() == 0);
    return 0;
}
