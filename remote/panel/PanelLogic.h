// The remote panel's rules that need no window: the two address forms, the splitting of stored
// lists and label texts, the display field's layout, and the typed-key mapping.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qorm::panel {

// Each dot-separated part as an integer written with at least three digits ("%.3d"):
// "10.1.2.3" gives "010.001.002.003". A part that is no integer counts as 0.
std::string PadIP(std::string_view text);

// Each of at most four dot-separated parts as the low 8 bits of its integer value in decimal
// ("192.168.000.010" gives "192.168.0.10"); a fifth part is dropped and the result then ends
// with "."; a text without "." is cut into three-character groups.
std::string NormalizeIP(std::string_view text);

// True when the terminal-access library takes the text as a terminal's address: four parts
// joined by ".", each of one to three digits with a value up to 255 ("127.000.000.002").
bool IsTerminalAddress(std::string_view text);

// True for a class C subnet as the net scan takes it: three such parts ("192.168.001").
bool IsSubnet(std::string_view text);

// The first list entry (0-based) that is no terminal address, or -1 when every one is.
int FirstBadAddress(const std::vector<std::string>& addresses);

// The poll interval a terminal gets: its stored interval, raised to the stored minimum. A
// minimum that is missing or not positive counts as the initial one, so the poll never stops
// for an interval of 0 or less.
inline constexpr int InitialMinimumRefreshInterval = 100;
int PollInterval(int stored, int minimum);

// A stored comma list: "" gives no entries; otherwise every "," starts a new entry and nothing
// is trimmed ("A," gives "A" and "").
std::vector<std::string> SplitStoredList(std::string_view text);

// A stored label text as the panel reads it: the text is taken as lines, each line written back
// followed by CR LF, and that is split where a "," or CR ends a label (LF stays in the label
// that follows; what follows the last "," or CR is dropped). "In 1,In 2,In 3,In 4" gives four.
std::vector<std::string> SplitLabels(std::string_view text);

// The display field "/bd001": characters 1-8 the weight (trimmed), 9-24 the lower display,
// 25-31 and 33-47 the 22 annunciator flags (lit when "1"). A short reply leaves the missing
// characters out and their flags unlit.
inline constexpr int DisplayFieldLength = 51;
// The identification fields (scale ID, calibration date, software ID, part number) and the two
// raw bytes of the input and output bits.
inline constexpr int IdentFieldLength = 16;
inline constexpr int BitFieldLength = 2;
inline constexpr int AnnunciatorCount = 22;
// Places in the flag order that the window treats on their own: the seven large ones of the top
// row end with the motion tilde; SUM is stacked; W1-W3 carry the small digits beside them.
inline constexpr int AnnunciatorNet = 1;
inline constexpr int AnnunciatorTilde = 6;
inline constexpr int AnnunciatorSum = 18;
inline constexpr int AnnunciatorW1 = 19;
// The weight as a number when its text is not an integer.
inline constexpr int InvalidWeightValue = 400000;

struct TDisplayFields {
    std::string_view Weight;
    std::string_view Lower;
    uint32_t Flags = 0; // bit i: annunciator i in flag order
    bool Lit(int i) const { return (Flags >> i) & 1u; }
};
// text holds at most DisplayFieldLength characters, up to its first NUL.
TDisplayFields DecodeDisplay(std::string_view text);

// The text of a library reply: up to its first NUL, at most maxLength characters.
std::string_view ReplyText(const char* buffer, std::size_t maxLength);

// A key typed into the typing line: the code sent (mode 2) and what the line does with the key.
struct TTypedKey {
    int Code;
    bool Swallow;   // the line does not process the key
    bool ClearLine; // the line's text is emptied
};
TTypedKey TranslateTypedKey(unsigned char ch);

// The keypad: buttons in the order of the face, each with its place, hint, key code and the
// strips of the two skins.
struct TKeypadKey {
    const char* Name;
    int Left, Top;
    const char* Hint; // "" for the digit keys
    int Code;
    const char* Strip;
    const char* SecondStrip;
};
inline constexpr int KeypadKeyCount = 20;
extern const TKeypadKey KeypadKeys[KeypadKeyCount];

// The annunciator labels in flag order.
struct TAnnunciator {
    const char* Name;
    const char* Text;
    const char* Hint;
};
extern const TAnnunciator Annunciators[AnnunciatorCount];

} // namespace qorm::panel
