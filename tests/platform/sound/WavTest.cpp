/*
 * Tests the wave header reader on byte strings built by the fixture and on a file on disk.
 * WavBytes writes 16-bit mono PCM. At 8000 Hz, 250 ms is 2000 samples, so 4000 data bytes at a
 * byte rate of 16000, which the reader turns back into 250 ms. Chunk adds extra or malformed
 * chunks. Each refusal case breaks one part of the header.
 */
#include "platform/sound/Wav.h"

#include "tests/platform/sound/WavFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

using qormtest::Put16;
using qormtest::Put32;
using qormtest::WavBytes;

namespace {

// Builds one RIFF chunk: id, little-endian body size without the pad, then the body, padded to an
// even length as RIFF requires.
std::string Chunk(const std::string& id, const std::string& body)
{
    std::string c = id;
    Put32(c, uint32_t(body.size()));
    c += body;
    if (body.size() & 1)
        c.push_back('\0');
    return c;
}

TEST(Wav, DurationComesFromTheFormatAndTheData)
{
    auto info = qorm::ParseWav(WavBytes(250), WavBytes(250).size());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->format, 1);
    EXPECT_EQ(info->channels, 1);
    EXPECT_EQ(info->sampleRate, 8000u);
    EXPECT_EQ(info->bitsPerSample, 16);
    EXPECT_EQ(info->dataBytes, 4000u);
    EXPECT_EQ(info->durationMs, 250u);

    // Chunks before the data, one of odd size with its pad byte, are stepped over.
    const std::string extra = Chunk("LIST", std::string(5, 'x')) + Chunk("fact", "abcd");
    const std::string withExtra = WavBytes(1000, 22050, extra);
    info = qorm::ParseWav(withExtra, withExtra.size());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->durationMs, 1000u);
}

TEST(Wav, RefusesWhatIsNoWaveAndCountsOnlyTheBytesThere)
{
    const std::string good = WavBytes(100);
    // A data chunk cut short plays as far as the file goes.
    const std::string cut = good.substr(0, good.size() - 800);
    auto info = qorm::ParseWav(cut, cut.size());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->durationMs, 50u);

    std::string noRate = good;
    // Bytes 28..31 hold the byte rate: 12 for the RIFF head, 8 for the fmt chunk head, then 2
    // format, 2 channels and 4 sample rate.
    noRate[28] = noRate[29] = noRate[30] = noRate[31] = 0;  // byte rate 0
    std::string dataFirst = "RIFF";
    Put32(dataFirst, 100);
    // good.substr(12, 24) is the whole fmt chunk, placed here after the data chunk.
    dataFirst += "WAVE" + Chunk("data", "abcd") + good.substr(12, 24);
    std::string shortFmt = "RIFF";
    Put32(shortFmt, 100);
    // A fmt body of 8 bytes is shorter than the 16 bytes the reader needs.
    shortFmt += "WAVE" + Chunk("fmt ", std::string(8, '\1'));
    std::string runaway = "RIFF";
    Put32(runaway, 100);
    runaway += "WAVE";
    runaway += "JUNK";
    // A chunk size near 4 GiB must not wrap the offset or send the reader past the bytes.
    Put32(runaway, 0xFFFFFFF0u);
    runaway += good.substr(12);
    // Covers no bytes, a bare RIFF tag, a head cut before the data size at byte 40, and wrong RIFF
    // and WAVE tags.
    const std::string cases[] = {"", "RIFF", good.substr(0, 40), "RIFX" + good.substr(4),
                                 std::string("RIFF\0\0\0\0WAVX", 12) + good.substr(12), noRate, dataFirst, shortFmt,
                                 runaway};
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_FALSE(qorm::ParseWav(cases[i], cases[i].size())) << i;
    // A head longer than the file it claims to begin is a caller's error, not a wave.
    EXPECT_FALSE(qorm::ParseWav(good, good.size() - 1));
}

TEST(Wav, ReadsTheHeadOfAFile)
{
    // A process-specific name keeps parallel runs from sharing the file.
    const auto path = std::filesystem::temp_directory_path() / ("qorm-wav-" + std::to_string(::getpid()) + ".wav");
    qormtest::WriteWav(path.string(), 120);
    auto info = qorm::ReadWavInfo(path.string());
    std::filesystem::remove(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->durationMs, 120u);
    // The file is gone by now, so the read must fail.
    EXPECT_FALSE(qorm::ReadWavInfo(path.string()));
}

} // namespace
