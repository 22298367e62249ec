// What the key map and the character-set map share on disk and in memory: the lines of their
// text form and the "AHT3" binary image (signature, record count, records, signature).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "term/emulator/IpKeyString.h"
#include "term/emulator/IpResModule.h"

namespace qorm {

// The lines of a map text file (CR, LF or CR LF end a line), each cut to 255 bytes and without
// its trailing blanks. Throws std::system_error when the file cannot be read.
std::vector<std::string> IpReadMapLines(const std::string& FileName);

// Reads an image front to back; every read is bounded by the image and fails, rather than
// reading past it, when the bytes run out.
class TIpMapImageReader {
public:
    explicit TIpMapImageReader(std::span<const std::uint8_t> Image) noexcept : Bytes(Image) {}

    bool ReadSignature() noexcept;
    bool ReadCount(std::uint32_t& Count) noexcept;
    bool ReadByte(std::uint8_t& Value) noexcept;
    // A length byte and that many bytes. A length above 63 makes the image invalid.
    bool ReadString(TIpKeyString& Value) noexcept;

private:
    std::span<const std::uint8_t> Bytes;
    std::size_t Pos = 0;
};

class TIpMapImageWriter {
public:
    void WriteSignature();
    void WriteCount(std::uint32_t Count);
    void WriteByte(std::uint8_t Value);
    void WriteString(const TIpKeyString& Value);
    const std::string& Image() const noexcept { return Bytes; }

private:
    std::string Bytes;
};

// Creates the file or replaces its content; throws std::system_error on failure.
void IpSaveMapImage(const std::string& FileName, const std::string& Image);

// Frees every node of a map's chains and empties them.
template <class TNode, std::size_t Buckets>
void IpFreeMapChains(std::array<TNode*, Buckets>& Table) noexcept
{
    for (TNode*& Head : Table) {
        while (Head != nullptr) {
            TNode* Next = Head->Next;
            delete Head;
            Head = Next;
        }
    }
}

// Makes To a copy of From, each chain in its order (so the copy stores the same image): Clear()
// empties the map first, and again when memory runs out part-way. TNode is an aggregate whose
// first member is Next.
template <class TNode, std::size_t Buckets, class TClear>
void IpCopyMapChains(const std::array<TNode*, Buckets>& From, std::array<TNode*, Buckets>& To, TClear&& Clear)
{
    Clear();
    try {
        for (std::size_t b = 0; b < Buckets; ++b) {
            TNode** Tail = &To[b];
            for (const TNode* Node = From[b]; Node != nullptr; Node = Node->Next) {
                *Tail = new TNode(*Node);
                (*Tail)->Next = nullptr;
                Tail = &(*Tail)->Next;
            }
        }
    } catch (...) {
        Clear();
        throw;
    }
}

// Loads Map (which has Clear and LoadFromImage) from the image of that name in Module: a
// missing image leaves the map empty.
template <class TMap>
void IpLoadMapRes(TMap& Map, TIpResModule Module, std::string_view ResName)
{
    Map.Clear();
    if (const TIpResource* Res = IpFindResource(Module, ResName))
        Map.LoadFromImage(Res->Data);
}

// Clears Map, then reads the records of an image: ReadRecord(Reader) reads one record and adds
// it, returning false when the image ran short. Only a complete image (leading signature, all
// records, trailing signature) keeps what was added; a damaged one leaves the map empty. The
// record loop is bounded by the image's size, whatever count the image claims.
template <class TMap, class TReadRecord>
void IpLoadMapImage(TMap& Map, std::span<const std::uint8_t> Image, TReadRecord&& ReadRecord)
{
    Map.Clear();
    TIpMapImageReader Reader(Image);
    std::uint32_t Count = 0;
    bool Complete = Reader.ReadSignature() && Reader.ReadCount(Count);
    for (std::uint32_t i = 0; Complete && i < Count; ++i)
        Complete = ReadRecord(Reader);
    if (!Complete || !Reader.ReadSignature())
        Map.Clear();
}

// The image of a map's chains: the records of bucket 0, 1, ... each chain from its head.
template <class TNode, std::size_t Buckets, class TWriteRecord>
std::string IpStoreMapImage(const std::array<TNode*, Buckets>& Table, std::int32_t Count,
                            TWriteRecord&& WriteRecord)
{
    TIpMapImageWriter Writer;
    Writer.WriteSignature();
    Writer.WriteCount(static_cast<std::uint32_t>(Count));
    for (const TNode* Head : Table)
        for (const TNode* Node = Head; Node != nullptr; Node = Node->Next)
            WriteRecord(Writer, *Node);
    Writer.WriteSignature();
    return Writer.Image();
}

} // namespace qorm
