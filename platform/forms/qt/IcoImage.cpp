/*
 * Turns the bytes of an .ico file into one ARGB32 picture. ReadIcoImage walks the directory, picks
 * one entry and hands its bytes either to Qt's PNG reader or to ReadDib, which decodes the bitmap
 * by hand. Both read numbers through Le, which checks no bounds, so each caller compares sizes
 * first. Data that fails a check gives a null image, not an exception.
 */
#include "forms/qt/IcoImage.h"

#include <cstring>
#include <optional>

namespace forms {
namespace {

// Little-endian read of n bytes, at most 4 to fit the result: 28 00 00 00 (hex) gives 40. The
// caller must ensure that at + n is within b.
uint32_t Le(std::span<const uint8_t> b, size_t at, size_t n)
{
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
    return v;
}

struct Entry {
    size_t offset = 0;
    size_t size = 0;
    int pixels = 0; // width * height as the directory gives it (0 stands for 256)
    int bits = 0;
};

// A bitmap stored the way .ico files store it: a BITMAPINFOHEADER, the colour table, the colour
// rows bottom up, then the 1-bit mask rows (1 = transparent), every row padded to 4 bytes.
QImage ReadDib(std::span<const uint8_t> d)
{
    if (d.size() < 40 || Le(d, 0, 4) < 40)
        return {};
    const size_t header = Le(d, 0, 4);
    const auto width = static_cast<int32_t>(Le(d, 4, 4));
    // Counts the colour rows and the mask rows together, so a 32-pixel-high picture says 64 here.
    const auto doubleHeight = static_cast<int32_t>(Le(d, 8, 4));
    const uint32_t bits = Le(d, 14, 2);
    const uint32_t compression = Le(d, 16, 4);
    const uint32_t coloursUsed = Le(d, 32, 4);
    if (width <= 0 || width > 256 || doubleHeight <= 0 || doubleHeight > 512 || doubleHeight % 2 != 0 ||
        compression != 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32))
        return {};
    const int height = doubleHeight / 2;
    // Zero colours used means a full table: 16 entries at 4 bits.
    const size_t paletteCount = bits <= 8 ? (coloursUsed != 0 ? coloursUsed : 1u << bits) : 0;
    if (paletteCount > 256 || header > d.size())
        return {};
    const size_t palette = header;
    // Rounds up to whole 32-bit words: 17 pixels at 4 bits are 68 bits, so 3 words or 12 bytes.
    const size_t colourRow = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    const size_t maskRow = (static_cast<size_t>(width) + 31) / 32 * 4;
    const size_t colours = palette + paletteCount * 4;
    const size_t mask = colours + colourRow * height;
    // Some files leave the mask out of 32-bit pictures; their alpha says everything then.
    const bool hasMask = mask + maskRow * height <= d.size();
    // The mask starts where the colour rows end, so this one test covers the reads of both colour
    // table and colour rows below.
    if (mask > d.size() || (!hasMask && bits != 32))
        return {};

    QImage image(width, height, QImage::Format_ARGB32);
    bool anyAlpha = false;
    for (int y = 0; y < height; ++y) {
        const size_t row = colours + colourRow * static_cast<size_t>(height - 1 - y);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            uint32_t b, g, r, a = 0xFF;
            if (bits <= 8) {
                const size_t bit = static_cast<size_t>(x) * bits;
                // The leftmost pixel sits in the highest bits: at 4 bits, x = 1 gives bit 4, a
                // shift of 0 and so the low half of the first byte.
                const uint32_t index = (d[row + bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                if (index >= paletteCount)
                    return {};
                const size_t p = palette + index * 4;
                b = d[p], g = d[p + 1], r = d[p + 2];
            } else {
                const size_t p = row + static_cast<size_t>(x) * (bits / 8);
                b = d[p], g = d[p + 1], r = d[p + 2];
                if (bits == 32) {
                    a = d[p + 3];
                    anyAlpha = anyAlpha || a != 0;
                }
            }
            out[x] = qRgba(static_cast<int>(r), static_cast<int>(g), static_cast<int>(b), static_cast<int>(a));
        }
    }
    // A 32-bit picture with an alpha channel is drawn by it; others (and 32-bit ones whose alpha
    // is all zero, from older tools) by the mask.
    if (bits == 32 && anyAlpha)
        return image;
    // Only a 32-bit picture with all-zero alpha can get here without a mask.
    if (!hasMask)
        return {};
    for (int y = 0; y < height; ++y) {
        const size_t row = mask + maskRow * static_cast<size_t>(height - 1 - y);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const bool transparent = (d[row + static_cast<size_t>(x) / 8] >> (7 - x % 8)) & 1;
            // The OR makes opaque those 32-bit pixels whose stored alpha was zero.
            out[x] = transparent ? qRgba(0, 0, 0, 0) : (out[x] | 0xFF000000u);
        }
    }
    return image;
}

} // namespace

QImage ReadIcoImage(std::span<const uint8_t> ico)
{
    if (ico.size() < 6 || Le(ico, 0, 2) != 0 || Le(ico, 2, 2) != 1)
        return {};
    const size_t count = Le(ico, 4, 2);
    if (count == 0 || 6 + count * 16 > ico.size())
        return {};
    std::optional<Entry> best;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = 6 + i * 16;
        Entry e;
        const int w = ico[at] == 0 ? 256 : ico[at];
        const int h = ico[at + 1] == 0 ? 256 : ico[at + 1];
        e.pixels = w * h;
        e.bits = static_cast<int>(Le(ico, at + 6, 2));
        e.size = Le(ico, at + 8, 4);
        e.offset = Le(ico, at + 12, 4);
        // Subtracting after the offset test avoids a sum that could wrap. One entry out of range
        // rejects the whole file, even if another would have been chosen.
        if (e.offset > ico.size() || e.size > ico.size() - e.offset)
            return {};
        // Strict comparisons keep the earlier of two equal entries.
        if (!best || e.pixels > best->pixels || (e.pixels == best->pixels && e.bits > best->bits))
            best = e;
    }
    const std::span<const uint8_t> data = ico.subspan(best->offset, best->size);
    static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (data.size() >= 8 && std::memcmp(data.data(), kPng, 8) == 0) {
        const QImage png = QImage::fromData(data.data(), static_cast<int>(data.size()), "PNG");
        return png.isNull() ? QImage() : png.convertToFormat(QImage::Format_ARGB32);
    }
    return ReadDib(data);
}

} // namespace forms
