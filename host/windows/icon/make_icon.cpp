// Draws the Olvex mark (a brand-red tile holding an open ring around a care
// cross, as in the application's logo) into a Windows icon file with seven
// sizes, for the executable's icon resource.
//
//   make_icon <output.ico>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::array<int, 7> iconSizes = {16, 24, 32, 48, 64, 128, 256};

struct Colour {
    double r, g, b, a; // 0..1, not premultiplied
};

// The mark in a 200 x 200 design square.
constexpr double designSize = 200.0;
constexpr double tileRadius = 44.0;
constexpr double ringCentre = 100.0;
constexpr double ringRadius = 58.0;
constexpr double ringHalfWidth = 11.0;
constexpr double pi = 3.14159265358979323846;
// The ring is open between these angles (screen angles, y pointing down):
// from the horizontal to 36.8 degrees above it, on the right.
constexpr double gapFrom = -36.8 * pi / 180.0;
constexpr double gapTo = 0.0;
constexpr double dotX = 158.0, dotY = 62.0, dotRadius = 11.0;
constexpr double crossArm = 22.0, crossHalfWidth = 7.0;

double roundedRectDistance(double x, double y)
{
    // Signed distance to the tile (negative inside).
    const double half = designSize / 2.0;
    const double qx = std::abs(x - half) - (half - tileRadius);
    const double qy = std::abs(y - half) - (half - tileRadius);
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - tileRadius;
}

double segmentDistance(double x, double y, double ax, double ay, double bx, double by)
{
    const double px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    const double t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(px - t * dx, py - t * dy);
}

bool inRing(double x, double y)
{
    const double dx = x - ringCentre, dy = y - ringCentre;
    const double angle = std::atan2(dy, dx);
    if (angle < gapFrom || angle > gapTo)
        return std::abs(std::hypot(dx, dy) - ringRadius) <= ringHalfWidth;
    // In the gap only the round ends of the stroke reach.
    const double endAx = ringCentre + ringRadius * std::cos(gapFrom),
                 endAy = ringCentre + ringRadius * std::sin(gapFrom);
    const double endBx = ringCentre + ringRadius, endBy = ringCentre;
    return std::hypot(x - endAx, y - endAy) <= ringHalfWidth || std::hypot(x - endBx, y - endBy) <= ringHalfWidth;
}

bool inCross(double x, double y)
{
    return segmentDistance(x, y, ringCentre, ringCentre - crossArm, ringCentre, ringCentre + crossArm) <=
               crossHalfWidth ||
           segmentDistance(x, y, ringCentre - crossArm, ringCentre, ringCentre + crossArm, ringCentre) <=
               crossHalfWidth;
}

// The colour of one point of the design.
Colour sample(double x, double y)
{
    if (roundedRectDistance(x, y) > 0)
        return {0, 0, 0, 0};
    // The dot at the ring's opening lies over the ring's end.
    if (std::hypot(x - dotX, y - dotY) <= dotRadius)
        return {1.0, 0xDA / 255.0, 0xDA / 255.0, 1};
    if (inRing(x, y) || inCross(x, y))
        return {1, 1, 1, 1};
    // The tile's diagonal gradient from #D0164A to #B80035.
    const double t = std::clamp((x + y) / (2 * designSize), 0.0, 1.0);
    const auto mix = [t](int from, int to) { return (from + (to - from) * t) / 255.0; };
    return {mix(0xD0, 0xB8), mix(0x16, 0x00), mix(0x4A, 0x35), 1};
}

// BGRA rows, top row first, each pixel averaged over 8 x 8 samples.
std::vector<std::uint8_t> render(int size)
{
    constexpr int samples = 8;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4);
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    const double x = (column + (sx + 0.5) / samples) * designSize / size;
                    const double y = (row + (sy + 0.5) / samples) * designSize / size;
                    const Colour c = sample(x, y);
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                    a += c.a;
                }
            }
            const double count = samples * samples;
            const auto channel = [](double value) {
                return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
            };
            std::uint8_t* pixel = &pixels[(static_cast<std::size_t>(row) * size + column) * 4];
            const double alpha = a / count;
            pixel[0] = channel(a > 0 ? b / a : 0);
            pixel[1] = channel(a > 0 ? g / a : 0);
            pixel[2] = channel(a > 0 ? r / a : 0);
            pixel[3] = channel(alpha);
        }
    }
    return pixels;
}

void put16(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// One icon image: a 32-bit DIB (height doubled for the mask), its rows bottom
// first, then the 1-bit mask that marks the fully transparent pixels.
std::vector<std::uint8_t> iconImage(int size)
{
    const std::vector<std::uint8_t> pixels = render(size);
    const int maskStride = ((size + 31) / 32) * 4;
    std::vector<std::uint8_t> out;
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(size));
    put32(out, static_cast<std::uint32_t>(size * 2));
    put16(out, 1);
    put16(out, 32);
    put32(out, 0); // BI_RGB
    put32(out, static_cast<std::uint32_t>(size * size * 4 + maskStride * size));
    for (int i = 0; i < 4; ++i)
        put32(out, 0);
    for (int row = size - 1; row >= 0; --row) {
        const auto begin = pixels.begin() + static_cast<std::ptrdiff_t>(row) * size * 4;
        out.insert(out.end(), begin, begin + size * 4);
    }
    for (int row = size - 1; row >= 0; --row) {
        std::vector<std::uint8_t> mask(static_cast<std::size_t>(maskStride), 0);
        for (int column = 0; column < size; ++column) {
            if (pixels[(static_cast<std::size_t>(row) * size + column) * 4 + 3] == 0)
                mask[static_cast<std::size_t>(column / 8)] |= static_cast<std::uint8_t>(0x80 >> (column % 8));
        }
        out.insert(out.end(), mask.begin(), mask.end());
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon <output.ico>\n");
        return 2;
    }
    std::vector<std::vector<std::uint8_t>> images;
    for (int size : iconSizes)
        images.push_back(iconImage(size));

    std::vector<std::uint8_t> file;
    put16(file, 0);
    put16(file, 1); // an icon
    put16(file, static_cast<std::uint32_t>(images.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int size = iconSizes[i];
        file.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));
        file.push_back(static_cast<std::uint8_t>(size >= 256 ? 0 : size));
        file.push_back(0); // no palette
        file.push_back(0);
        put16(file, 1);  // planes
        put16(file, 32); // bits per pixel
        put32(file, static_cast<std::uint32_t>(images[i].size()));
        put32(file, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const auto& image : images)
        file.insert(file.end(), image.begin(), image.end());

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_icon: could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
