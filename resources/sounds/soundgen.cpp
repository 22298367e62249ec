// Writes QormRemote's two sounds as 16-bit mono PCM wave files:
//   Click.wav  a short key click (about 30 ms)
//   Close.wav  a falling two-tone chime (about 0.4 s), played to its end before a window closes
//
// usage: qorm_soundgen OUTDIR
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Every length below counts samples at this rate, and the header records it.
constexpr int Rate = 22050;
constexpr double Pi = 3.14159265358979323846;

void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, uint16_t(v & 0xFFFF));
    Put16(out, uint16_t(v >> 16));
}

bool WriteWave(const std::string& path, const std::vector<double>& samples)
{
    std::vector<uint8_t> out;
    // Two bytes per mono 16-bit sample; the RIFF size is the 36 header bytes after it plus the
    // data.
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    Put32(out, 36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(out, 16);
    Put16(out, 1);        // PCM
    Put16(out, 1);        // mono
    Put32(out, Rate);
    Put32(out, Rate * 2); // byte rate
    Put16(out, 2);        // block align
    Put16(out, 16);       // bits per sample
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    Put32(out, dataBytes);
    for (double s : samples) {
        const double c = s > 1.0 ? 1.0 : (s < -1.0 ? -1.0 : s);
        // Clamped samples are scaled by 32000 rather than 32767, leaving headroom: 0.5 becomes
        // 16000 and −1 becomes −32000, written little-endian as its two's-complement bits.
        Put16(out, uint16_t(int16_t(std::lround(c * 32000.0))));
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // The file is closed even when the write came up short, and both must succeed.
    return std::fclose(f) == 0 && ok;
}

std::vector<double> Click()
{
    // 22050 × 30 / 1000 = 661 samples.
    const int n = Rate * 30 / 1000;
    std::vector<double> s(n);
    uint32_t noise = 0x12345678u;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / Rate;
        // A fixed seed makes the noise and so the file identical on every run; the signed cast
        // maps the state to [−1, 1).
        noise = noise * 1664525u + 1013904223u;
        const double white = double(int32_t(noise)) / 2147483648.0;
        // A decaying 1850 Hz tone under a faster-decaying noise tick.
        const double body = std::sin(2 * Pi * 1850 * t) * std::exp(-t * 260);
        const double tick = white * std::exp(-t * 900);
        s[i] = 0.55 * body + 0.35 * tick;
    }
    return s;
}

std::vector<double> Close()
{
    // 9261 samples; the second tone begins at 0.14 s, sample 3087.
    const int n = Rate * 420 / 1000;
    std::vector<double> s(n);
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / Rate;
        const bool second = t >= 0.14;
        const double f = second ? 659.25 : 987.77; // E6 down to E5
        const double tt = second ? t - 0.14 : t;
        // Each tone restarts its time at zero, rising linearly over 2.5 ms (tt × 400 reaches 1),
        // then decaying exponentially.
        const double env = std::exp(-tt * (second ? 9.0 : 14.0)) * std::min(1.0, tt * 400);
        const double tone = std::sin(2 * Pi * f * tt) + 0.3 * std::sin(2 * Pi * 2 * f * tt);
        s[i] = 0.42 * env * tone;
    }
    // Fade the tail so the end carries no click.
    const int fade = Rate / 50;
    for (int i = 0; i < fade; ++i)
        s[n - 1 - i] *= double(i) / fade;
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: qorm_soundgen OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    // The || stops at the first failure, so if Click.wav fails Close.wav is not attempted.
    if (!WriteWave(dir + "/Click.wav", Click()) || !WriteWave(dir + "/Close.wav", Close())) {
        std::fprintf(stderr, "soundgen: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
