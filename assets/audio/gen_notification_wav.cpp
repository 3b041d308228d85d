// Writes the notification sound: a short two-note chime (A5 then E6, each a
// sine with a few soft overtones and an exponential fade), 44.1 kHz, 16-bit
// PCM, mono. Usage: gen_notification_wav <output.wav>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <vector>

namespace {

constexpr int kSampleRate = 44100;
constexpr double kSeconds = 0.55;

struct Note {
    double start;     // seconds
    double frequency; // Hz
    double gain;
};

void writeLittleEndian(std::ofstream& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.put(static_cast<char>((value >> (8 * i)) & 0xFFu));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.wav>\n", argv[0]);
        return 2;
    }

    const Note notes[] = {{0.0, 880.0, 0.55}, {0.12, 1318.51, 0.45}};
    const int frames = static_cast<int>(kSampleRate * kSeconds);
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        double value = 0.0;
        for (const Note& note : notes) {
            const double local = t - note.start;
            if (local < 0.0)
                continue;
            // 4 ms attack, then a fade to silence.
            const double attack = std::min(local / 0.004, 1.0);
            const double envelope = attack * std::exp(-local * 9.0);
            const double phase = 2.0 * std::numbers::pi * note.frequency * local;
            value +=
                note.gain * envelope * (std::sin(phase) + 0.18 * std::sin(2.0 * phase) + 0.06 * std::sin(3.0 * phase));
        }
        // The last 20 ms fade out fully, so the sound ends without a click.
        const double tail = (kSeconds - t) / 0.02;
        if (tail < 1.0)
            value *= std::max(tail, 0.0);
        value = std::clamp(value * 0.8, -1.0, 1.0);
        samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::lround(value * 32767.0));
    }

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * sizeof(std::int16_t));
    out.write("RIFF", 4);
    writeLittleEndian(out, 36 + dataBytes, 4);
    out.write("WAVE", 4);
    out.write("fmt ", 4);
    writeLittleEndian(out, 16, 4); // chunk size
    writeLittleEndian(out, 1, 2);  // PCM
    writeLittleEndian(out, 1, 2);  // mono
    writeLittleEndian(out, kSampleRate, 4);
    writeLittleEndian(out, kSampleRate * 2, 4); // byte rate
    writeLittleEndian(out, 2, 2);               // block align
    writeLittleEndian(out, 16, 2);              // bits per sample
    out.write("data", 4);
    writeLittleEndian(out, dataBytes, 4);
    for (const std::int16_t sample : samples)
        writeLittleEndian(out, static_cast<std::uint16_t>(sample), 2);
    out.close();
    return out ? 0 : 1;
}
