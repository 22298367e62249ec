/*
 * Text helpers of the panel, each working only on its arguments: dotted addresses are padded,
 * normalized and checked, stored lists and label texts split, a terminal's display field decoded
 * and a typed character translated. Two const tables describe the keypad keys and the
 * annunciators.
 */
#include "remote/panel/PanelLogic.h"

#include "platform/core/Text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qorm::panel {

namespace {

void AppendPadded(std::string& out, std::string_view part)
{
    char buf[16];
    // %.3d pads to at least three digits and never cuts: "7" gives "007", "1234" stays "1234".
    const int n = std::snprintf(buf, sizeof buf, "%.3d", qorm::StrToIntDef(part, 0));
    out.append(buf, std::size_t(n));
}

void AppendByte(std::string& out, std::string_view part)
{
    // Keeps the low eight bits: "300" gives 44, "256" gives 0.
    out += std::to_string(uint32_t(qorm::StrToIntDef(part, 0)) & 0xFFu);
}

} // namespace

std::string PadIP(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '.') {
            AppendPadded(out, text.substr(start, i - start));
            out += '.';
            start = i + 1;
        }
    }
    AppendPadded(out, text.substr(start));
    return out;
}

std::string NormalizeIP(std::string_view text)
{
    std::string out;
    out.reserve(16);
    if (text.find('.') != std::string_view::npos) {
        std::string_view rest = text;
        for (int pass = 0; pass < 4; ++pass) {
            const std::size_t dot = rest.find('.');
            if (dot == std::string_view::npos) {
                AppendByte(out, rest);
                return out;
            }
            AppendByte(out, rest.substr(0, dot));
            out += '.';
            rest.remove_prefix(dot + 1);
        }
        return out; // four dots found: the rest is dropped, the result ends with "."
    }
    std::string_view rest = text;
    for (int pass = 0; pass < 4 && rest.size() > 2; ++pass) {
        AppendByte(out, rest.substr(0, 3));
        out += '.';
        rest.remove_prefix(3);
    }
    if (!out.empty())
        out.pop_back();
    return out;
}

namespace {

// `count` parts joined by ".", each of one to three digits with a value up to 255.
bool IsDottedBytes(std::string_view text, int count)
{
    int parts = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = std::min(text.find('.', start), text.size());
        const std::string_view part = text.substr(start, dot - start);
        // The size test before stoi keeps it to at most three digits; leading zeros pass, so
        // padded addresses are accepted.
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string_view::npos
            || std::stoi(std::string(part)) > 255)
            return false;
        // Exactly count parts: for four, "1.2.3.4.5" fails here and "1.2.3" at the next test.
        if (++parts == count)
            return dot == text.size();
        if (dot == text.size())
            return false;
        start = dot + 1;
    }
}

} // namespace

bool IsTerminalAddress(std::string_view text)
{
    return IsDottedBytes(text, 4);
}

bool IsSubnet(std::string_view text)
{
    return IsDottedBytes(text, 3);
}

// Index of the first failing address, or -1 when all pass or the list is empty.
int FirstBadAddress(const std::vector<std::string>& addresses)
{
    for (std::size_t i = 0; i < addresses.size(); ++i)
        if (!IsTerminalAddress(addresses[i]))
            return int(i);
    return -1;
}

int PollInterval(int stored, int minimum)
{
    // A minimum of zero or less falls back to InitialMinimumRefreshInterval; otherwise the larger
    // wins: stored 100 with minimum 250 gives 250.
    return std::max(stored, minimum > 0 ? minimum : InitialMinimumRefreshInterval);
}

// Empty text gives no entries; otherwise one entry more than there are commas, empty ones kept:
// "a,,b" gives "a", "" and "b".
std::vector<std::string> SplitStoredList(std::string_view text)
{
    std::vector<std::string> entries;
    if (text.empty())
        return entries;
    entries.emplace_back();
    for (char c : text) {
        if (c == ',')
            entries.emplace_back();
        else
            entries.back() += c;
    }
    return entries;
}

std::vector<std::string> SplitLabels(std::string_view text)
{
    // Lines as a line list takes them: CR, LF or CR LF end a line; a final break adds no line.
    std::string joined;
    joined.reserve(text.size() + 8);
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] != '\0') {
        const std::size_t start = i;
        while (i < n && text[i] != '\0' && text[i] != '\r' && text[i] != '\n')
            ++i;
        joined.append(text.substr(start, i - start));
        joined += "\r\n";
        if (i < n && text[i] == '\r')
            ++i;
        if (i < n && text[i] == '\n')
            ++i;
    }
    std::vector<std::string> labels;
    std::string label;
    for (char c : joined) {
        // Each comma or CR closes a label: "a,b" gives "a" and "b", and a trailing comma adds an
        // empty label.
        if (c == ',' || c == '\r') {
            labels.push_back(std::move(label));
            label.clear();
        } else {
            label += c;
        }
    }
    return labels;
}

std::string_view ReplyText(const char* buffer, std::size_t maxLength)
{
    // strnlen stops at maxLength, so a buffer with no terminator in its first maxLength bytes is
    // not read beyond them.
    return {buffer, strnlen(buffer, maxLength)};
}

TDisplayFields DecodeDisplay(std::string_view text)
{
    if (text.size() > std::size_t(DisplayFieldLength))
        text = text.substr(0, DisplayFieldLength);
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    TDisplayFields f;
    // Characters 1-8, trimmed, are the weight; characters 9-24 are the lower line, shorter when
    // the text is.
    f.Weight = qorm::Trim(text.substr(0, 8));
    if (text.size() > 8)
        f.Lower = text.substr(8, 16);
    // Characters 25-31 are flags 0-6, character 32 is unused, 33-47 are flags 7-21.
    for (int flag = 0; flag < AnnunciatorCount; ++flag) {
        // Flag 3 is read at index 27, flag 9 at index 34; a missing character or anything but '1'
        // leaves the bit clear.
        const std::size_t at = flag < 7 ? std::size_t(24 + flag) : std::size_t(32 + flag - 7);
        if (at < text.size() && text[at] == '1')
            f.Flags |= 1u << flag;
    }
    return f;
}

TTypedKey TranslateTypedKey(unsigned char ch)
{
    switch (ch) {
    case 8:
        return {127, false, false};
    case 13:
        return {13, true, true};
    // Escape and "/" become 2 and 5, the numbers the Escape and Select rows carry in the keypad
    // table.
    case 27:
        return {2, false, false};
    case '/':
        return {5, false, false};
    default:
        // Any other byte is passed as a signed char, so 200 gives -56.
        return {int(static_cast<signed char>(ch)), false, false};
    }
}

// Four rows of five keys, the second and third values stepping by 40; the fifth value is the
// character code for digits, point and space ('7' is 55), and 1 to 8 for the named keys.
const TKeypadKey KeypadKeys[KeypadKeyCount] = {
    {"b7", 290, 55, "", 55, "7_strip.bmp", "R7_strip.bmp"},
    {"b8", 330, 55, "", 56, "8_strip.bmp", "R8_strip.bmp"},
    {"b9", 370, 55, "", 57, "9_strip.bmp", "R9_strip.bmp"},
    {"bF", 410, 55, "Function", 1, "F_strip.bmp", "RF_strip.bmp"},
    {"bEsc", 450, 55, "Escape", 2, "Esc_strip.bmp", "Resc_strip.bmp"},
    {"b4", 290, 95, "", 52, "4_strip.bmp", "R4_strip.bmp"},
    {"b5", 330, 95, "", 53, "5_strip.bmp", "R5_strip.bmp"},
    {"b6", 370, 95, "", 54, "6_strip.bmp", "R6_strip.bmp"},
    {"bM", 410, 95, "Memory", 3, "M_strip.bmp", "RM_strip.bmp"},
    {"bT", 450, 95, "Set Tare", 4, "T_strip.bmp", "RT_strip.bmp"},
    {"b1", 290, 135, "", 49, "1_strip.bmp", "R1_strip.bmp"},
    {"b2", 330, 135, "", 50, "2_strip.bmp", "R2_strip.bmp"},
    {"b3", 370, 135, "", 51, "3_strip.bmp", "R3_strip.bmp"},
    {"bSelect", 410, 135, "Select", 5, "Sel_strip.bmp", "RSel_strip.bmp"},
    {"bC", 450, 135, "Clear", 6, "C_strip.bmp", "RC_strip.bmp"},
    {"b0", 290, 175, "", 48, "0_strip.bmp", "R0_strip.bmp"},
    {"bPoint", 330, 175, "", 46, "'.'_strip.bmp", "R'.'_strip.bmp"},
    {"bSpace", 370, 175, "Space", 32, "SP_strip.bmp", "Rsp_strip.bmp"},
    {"bZero", 410, 175, "Set Zero", 7, "Zero_strip.bmp", "RZero_strip.bmp"},
    {"bEnt", 450, 175, "Enter", 8, "Enter_strip.bmp", "REnt_strip.bmp"},
};

const TAnnunciator Annunciators[AnnunciatorCount] = {
    {"lG", "G", "Gross Mode"},
    {"lNet", "NET", "Net Mode"},
    {"lPt", "PT", "Preset Tare"},
    {"llb", "lb", "Pound Units"},
    {"lkg", "kg", "Kilogram Units"},
    {"lZero", "->0<-", "Center of Zero"},
    {"lTilde", "~", "Motion Sense"},
    {"lCell1", "1", "Qor 1"},
    {"lCell2", "2", "Qor 2"},
    {"lCell3", "3", "Qor 3"},
    {"lCell4", "4", "Qor 4"},
    {"lCell5", "5", "Qor 5"},
    {"lCell6", "6", "Qor 6"},
    {"lScaleA", "A", "Internal Scale A"},
    {"lScaleB", "B", "Internal Scale B"},
    {"lScaleC", "C", "Internal Scale C"},
    {"lScaleD", "D", "Internal Scale D"},
    {"lScaleE", "E", "Internal Scale E"},
    {"lSum", "S U M", "Displaying Sum"},
    {"lW1", "W", "Weight Interval 1"},
    {"lW2", "W", "Weight Interval 2"},
    {"lW3", "W", "Weight Interval 3"},
};

} // namespace qorm::panel
