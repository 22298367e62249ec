// What the key map and the character-set map share on disk and in memory: the lines of their
// text form and the "AHT3" binary image (signature, record count, records, signature).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "IpKeyString.h"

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

// Reads the records of an image: ReadRecord(Reader) reads one record and adds it, returning
// false when the image ran short. Returns true only for a complete image (leading signature,
// all records, trailing signature); the caller then keeps what was added, else clears it.
// The record loop is bounded by the image's size, whatever count the image claims.
template <class TReadRecord>
bool IpReadMapImage(std::span<const std::uint8_t> Image, TReadRecord&& ReadRecord)
{
    TIpMapImageReader Reader(Image);
    std::uint32_t Count = 0;
    if (!Reader.ReadSignature() || !Reader.ReadCount(Count))
        return false;
    for (std::uint32_t i = 0; i < Count; ++i)
        if (!ReadRecord(Reader))
            return false;
    return Reader.ReadSignature();
}
