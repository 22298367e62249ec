/*
 * Maps key strings to value strings in a chained hash table of BucketCount buckets. A key is added
 * only once, so the first value stays. Text lines pass through ParseKeyMapLine and then Add, image
 * records go through the same Add, and StoreToImage writes each entry as Key then Value, the order
 * LoadFromImage reads.
 */
#include "term/emulator/IpKeyMap.h"

#include "term/emulator/IpMapFile.h"

namespace qorm {

TIpKeyboardMapping::~TIpKeyboardMapping()
{
    Clear();
}

// The hash is seeded with 0. Bucket is set even on a miss, so Add can link a new node at that
// chain's head.
bool TIpKeyboardMapping::kbmFindPrim(const TIpKeyString& Key, int& Bucket,
                                     TNode*& Node) const noexcept
{
    Bucket = static_cast<int>(KeyMapHash(Key) % BucketCount);
    for (Node = Table[Bucket]; Node != nullptr; Node = Node->Next)
        if (Node->Key == Key)
            return true;
    return false;
}

bool TIpKeyboardMapping::Add(const TIpKeyString& Key, const TIpKeyString& Value)
{
    int Bucket;
    TNode* Node;
    if (kbmFindPrim(Key, Bucket, Node))
        return false;
    Table[Bucket] = new TNode {Table[Bucket], Key, Value};
    ++EntryCount;
    return true;
}

TIpKeyString TIpKeyboardMapping::Get(const TIpKeyString& Key) const
{
    int Bucket;
    TNode* Node;
    // A missing key and a key stored with an empty value both give the empty string.
    return kbmFindPrim(Key, Bucket, Node) ? Node->Value : TIpKeyString();
}

void TIpKeyboardMapping::Clear() noexcept
{
    IpFreeMapChains(Table);
    EntryCount = 0;
}

void TIpKeyboardMapping::Assign(const TIpKeyboardMapping& Other)
{
    if (&Other == this)
        return;
    IpCopyMapChains(Other.Table, Table, [this] { Clear(); });
    EntryCount = Other.EntryCount;
}

bool ParseKeyMapLine(std::string_view Line, TIpKeyString& Key, TIpKeyString& Value)
{
    // Only a '*' in the first byte makes a comment. Leading blanks are skipped before the key.
    if (Line.empty() || Line.front() == '*')
        return false;
    const std::size_t KeyStart = Line.find_first_not_of(' ');
    if (KeyStart == std::string_view::npos)
        return false;
    const std::size_t KeyEnd = Line.find(' ', KeyStart);
    if (KeyEnd == std::string_view::npos)
        return false;
    const std::size_t ValueStart = Line.find_first_not_of(' ', KeyEnd);
    if (ValueStart == std::string_view::npos)
        return false;
    // The value ends at the next blank, and anything after it is ignored. For example, " PF1
    // ESC-O-P tail" gives Key "PF1" and Value "ESC-O-P".
    const std::size_t ValueEnd = Line.find(' ', ValueStart);
    Key = Line.substr(KeyStart, KeyEnd - KeyStart);
    Value = Line.substr(ValueStart, ValueEnd == std::string_view::npos ? std::string_view::npos
                                                                         : ValueEnd - ValueStart);
    return true;
}

void TIpKeyboardMapping::LoadFromFile(const std::string& FileName)
{
    Clear();
    TIpKeyString Key, Value;
    // A key repeated later in the file is dropped by Add, so its first line wins.
    for (const std::string& Line : IpReadMapLines(FileName))
        if (ParseKeyMapLine(Line, Key, Value))
            Add(Key, Value);
}

void TIpKeyboardMapping::LoadFromRes(TIpResModule Module, std::string_view ResName)
{
    IpLoadMapRes(*this, Module, ResName);
}

void TIpKeyboardMapping::LoadFromImage(std::span<const std::uint8_t> Image)
{
    IpLoadMapImage(*this, Image, [this](TIpMapImageReader& Reader) {
        TIpKeyString Key, Value;
        if (!Reader.ReadString(Key) || !Reader.ReadString(Value))
            return false;
        Add(Key, Value);
        return true;
    });
}

std::string TIpKeyboardMapping::StoreToImage() const
{
    return IpStoreMapImage(Table, EntryCount, [](TIpMapImageWriter& Writer, const TNode& Node) {
        Writer.WriteString(Node.Key);
        Writer.WriteString(Node.Value);
    });
}

void TIpKeyboardMapping::StoreToBinFile(const std::string& FileName) const
{
    IpSaveMapImage(FileName, StoreToImage());
}

} // namespace qorm
