/*
 * Reads map text files into trimmed lines, and moves map images between bytes and disk. The image
 * reader and writer mirror each other. Each handles a four-byte signature, a count as four
 * little-endian bytes, single bytes, and strings written as a length byte plus that many bytes.
 * The reader moves a cursor through a span it does not own, and the writer appends to a string
 * that the caller takes through Image(). When the line reader or IpSaveMapImage fails on a file,
 * it throws std::system_error carrying errno, so both clear errno before their stream calls.
 */
#include "term/emulator/IpMapFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace qorm {

namespace {

constexpr char Signature[4] = {'A', 'H', 'T', '3'};
constexpr std::size_t MaxLineLength = 255;

[[noreturn]] void ThrowFileError(const char* What, const std::string& FileName)
{
    // Falls back to EIO when the failing stream call left errno at zero, so the reported code is
    // never 0.
    const int Error = errno != 0 ? errno : EIO;
    throw std::system_error(Error, std::generic_category(),
                            std::string(What) + " \"" + FileName + "\"");
}

// Cuts before trimming, so blanks exposed by the cut at byte 255 are removed too; only spaces
// count as blanks, and tabs stay.
void AddLine(std::vector<std::string>& Lines, std::string_view Line)
{
    if (Line.size() > MaxLineLength)
        Line = Line.substr(0, MaxLineLength);
    while (!Line.empty() && Line.back() == ' ')
        Line.remove_suffix(1);
    Lines.emplace_back(Line);
}

} // namespace

std::vector<std::string> IpReadMapLines(const std::string& FileName)
{
    errno = 0;
    // Binary mode keeps CR bytes, so the loop below sees every line end itself.
    std::ifstream In(FileName, std::ios::binary);
    if (!In)
        ThrowFileError("Cannot open file", FileName);
    const std::string Text((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    if (In.bad())
        ThrowFileError("Cannot read file", FileName);

    std::vector<std::string> Lines;
    std::size_t Start = 0;
    // Each CR or LF ends a line, and two breaks in a row yield an empty line; e.g. "ab \r\ncd"
    // gives "ab" at the CR, skips the LF, then takes "cd" from the tail.
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] != '\r' && Text[i] != '\n')
            continue;
        AddLine(Lines, std::string_view(Text).substr(Start, i - Start));
        if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n')
            ++i;
        Start = i + 1;
    }
    // A last line without a break is still kept; an empty file gives no lines.
    if (Start < Text.size())
        AddLine(Lines, std::string_view(Text).substr(Start));
    return Lines;
}

bool TIpMapImageReader::ReadSignature() noexcept
{
    // On a short image or a mismatch, Pos stays put and the call fails.
    if (Bytes.size() - Pos < sizeof Signature
        || std::memcmp(Bytes.data() + Pos, Signature, sizeof Signature) != 0)
        return false;
    Pos += sizeof Signature;
    return true;
}

bool TIpMapImageReader::ReadCount(std::uint32_t& Count) noexcept
{
    if (Bytes.size() - Pos < 4)
        return false;
    const std::uint8_t* p = Bytes.data() + Pos;
    // Little-endian: bytes 01 02 00 00 give 0x0201 = 513.
    Count = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
          | std::uint32_t(p[3]) << 24;
    Pos += 4;
    return true;
}

bool TIpMapImageReader::ReadByte(std::uint8_t& Value) noexcept
{
    if (Pos >= Bytes.size())
        return false;
    Value = Bytes[Pos++];
    return true;
}

bool TIpMapImageReader::ReadString(TIpKeyString& Value) noexcept
{
    std::uint8_t Length = 0;
    // Rejects a length above the key string's maximum or one that runs past the image; Pos has
    // then moved past the length byte only.
    if (!ReadByte(Length) || Length > TIpKeyString::MaxLength || Bytes.size() - Pos < Length)
        return false;
    Value = TIpKeyString(
        std::string_view(reinterpret_cast<const char*>(Bytes.data() + Pos), Length));
    Pos += Length;
    return true;
}

void TIpMapImageWriter::WriteSignature()
{
    Bytes.append(Signature, sizeof Signature);
}

void TIpMapImageWriter::WriteCount(std::uint32_t Count)
{
    // Low byte first, the order ReadCount expects.
    for (int i = 0; i < 4; ++i)
        Bytes.push_back(static_cast<char>((Count >> (8 * i)) & 0xFF));
}

void TIpMapImageWriter::WriteByte(std::uint8_t Value)
{
    Bytes.push_back(static_cast<char>(Value));
}

void TIpMapImageWriter::WriteString(const TIpKeyString& Value)
{
    // The size is stored in one byte; ReadString accepts it back only up to the key string's
    // maximum length.
    WriteByte(static_cast<std::uint8_t>(Value.size()));
    Bytes.append(Value.view());
}

void IpSaveMapImage(const std::string& FileName, const std::string& Bytes)
{
    errno = 0;
    std::ofstream Out(FileName, std::ios::binary | std::ios::trunc);
    if (!Out)
        ThrowFileError("Cannot create file", FileName);
    Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    // Closing before the check catches errors raised when buffered bytes are flushed.
    Out.close();
    if (!Out)
        ThrowFileError("Cannot write file", FileName);
}

} // namespace qorm
