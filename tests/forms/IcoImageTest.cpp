// The window's own .ico reader, checked pixel for pixel against Qt's ICO image plugin.
#include "forms/qt/IcoImage.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low n bytes of v, lowest first, as the format stores its numbers: Put(b, 0x0102, 2)
// adds 02 01.
void Put(Bytes& b, uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One DIB picture in .ico form: header, colour table, colour rows bottom up, mask rows.
// pixel(x, y) gives a palette index (bits <= 8) or 0xAARRGGBB; transparent(x, y) the mask bit.
template <typename Pixel, typename Mask>
Bytes Dib(int w, int h, int bits, Pixel pixel, Mask transparent, bool withMask = true)
{
    Bytes d;
    // The stored height counts the colour rows and the mask rows together, hence twice the
    // picture's.
    Put(d, 40, 4), Put(d, static_cast<uint32_t>(w), 4), Put(d, static_cast<uint32_t>(2 * h), 4);
    Put(d, 1, 2), Put(d, static_cast<uint32_t>(bits), 2), Put(d, 0, 4), Put(d, 0, 4);
    // The last two zeros are the colour counts; zero there means a full table of 1 << bits
    // entries, which is what follows.
    Put(d, 0, 4), Put(d, 0, 4), Put(d, 0, 4), Put(d, 0, 4);
    if (bits <= 8)
        for (uint32_t i = 0; i < (1u << bits); ++i)
            Put(d, (i * 0x3B5D1Fu) & 0xFFFFFF, 4); // distinct colours, B G R 0
    // Rows are padded to whole 4-byte units: 7 pixels of 8 bits are 56 bits, (56 + 31) / 32 * 4 =
    // 8 bytes.
    const size_t colourRow = (static_cast<size_t>(w) * bits + 31) / 32 * 4;
    for (int y = h - 1; y >= 0; --y) {
        Bytes row(colourRow, 0);
        for (int x = 0; x < w; ++x) {
            const uint32_t v = pixel(x, y);
            if (bits <= 8) {
                const size_t bit = static_cast<size_t>(x) * bits;
                // The leftmost pixel takes the highest bits of its byte. With 4 bits per pixel, x
                // = 0 is shifted by 4 and x = 1 by 0.
                row[bit / 8] |= static_cast<uint8_t>(v << (8 - bits - bit % 8));
            } else {
                // Lowest byte first turns 0xAARRGGBB into B, G, R, A; at 24 bits the loop stops
                // before the alpha.
                for (int i = 0; i < bits / 8; ++i)
                    row[static_cast<size_t>(x) * (bits / 8) + i] = static_cast<uint8_t>(v >> (8 * i));
            }
        }
        d.insert(d.end(), row.begin(), row.end());
    }
    if (withMask) {
        // The mask has one bit per pixel whatever the colour depth, with the same 4-byte padding:
        // 9 pixels take 4 bytes.
        const size_t maskRow = (static_cast<size_t>(w) + 31) / 32 * 4;
        for (int y = h - 1; y >= 0; --y) {
            Bytes row(maskRow, 0);
            for (int x = 0; x < w; ++x)
                if (transparent(x, y))
                    row[static_cast<size_t>(x) / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            d.insert(d.end(), row.begin(), row.end());
        }
    }
    return d;
}

struct Picture {
    int w, h, bits;
    Bytes data;
};

Bytes Ico(const std::vector<Picture>& pictures)
{
    Bytes ico;
    Put(ico, 0, 2), Put(ico, 1, 2), Put(ico, static_cast<uint32_t>(pictures.size()), 2);
    // The pictures start after the 6-byte header and one 16-byte entry each, so the data of a
    // single picture begins at 22.
    size_t offset = 6 + 16 * pictures.size();
    for (const Picture& p : pictures) {
        // The directory has one byte for each side, so these pictures must stay below 256 pixels.
        ico.push_back(static_cast<uint8_t>(p.w)), ico.push_back(static_cast<uint8_t>(p.h));
        ico.push_back(0), ico.push_back(0);
        Put(ico, 1, 2), Put(ico, static_cast<uint32_t>(p.bits), 2);
        Put(ico, static_cast<uint32_t>(p.data.size()), 4), Put(ico, static_cast<uint32_t>(offset), 4);
        offset += p.data.size();
    }
    for (const Picture& p : pictures)
        ico.insert(ico.end(), p.data.begin(), p.data.end());
    return ico;
}

Bytes Png(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgba(x * 40, y * 30, 200, (x + y) % 3 == 0 ? 0 : 255));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return Bytes(out.begin(), out.end());
}

QImage QtPlugin(const Bytes& ico)
{
    // Naming the format keeps Qt from guessing it. If the plugin is not installed the image is
    // null, which ExpectSamePicture reports.
    return QImage::fromData(ico.data(), static_cast<int>(ico.size()), "ICO").convertToFormat(QImage::Format_ARGB32);
}

// Transparent pixels compare as transparent whatever colour they carry; half-transparent ones
// within what Qt's round trip through premultiplied colour loses.
void ExpectSamePicture(const QImage& ours, const QImage& qt)
{
    ASSERT_FALSE(ours.isNull());
    ASSERT_FALSE(qt.isNull());
    ASSERT_EQ(ours.size(), qt.size());
    for (int y = 0; y < qt.height(); ++y)
        for (int x = 0; x < qt.width(); ++x) {
            const QRgb a = ours.pixel(x, y), b = qt.pixel(x, y);
            ASSERT_EQ(qAlpha(a), qAlpha(b)) << "at " << x << "," << y;
            if (qAlpha(a) == 0)
                continue;
            // Premultiplied colour has only about alpha + 1 steps, so the loss grows as alpha
            // falls: up to 2 at alpha 180, up to 5 at alpha 60, none when opaque.
            const int slack = qAlpha(a) == 255 ? 0 : 255 / qAlpha(a) + 1;
            ASSERT_LE(std::abs(qRed(a) - qRed(b)), slack) << "at " << x << "," << y;
            ASSERT_LE(std::abs(qGreen(a) - qGreen(b)), slack) << "at " << x << "," << y;
            ASSERT_LE(std::abs(qBlue(a) - qBlue(b)), slack) << "at " << x << "," << y;
        }
}

// Weighs x and y differently, so a mask read upside down or with its axes swapped does not match.
const auto kChecker = [](int x, int y) { return (x + 2 * y) % 5 == 0; };
const auto kNone = [](int, int) { return false; };

TEST(IcoImage, ReadsEveryDepthAsQtsOwnPluginDoes)
{
    struct Case {
        const char* what;
        Bytes ico;
    };
    // The widths 9, 7 and 5 leave padding at the end of their rows. The 32-bit picture has alphas
    // 0, 60, 120 and 180, so it counts as having alpha and is not drawn through its mask.
    const Case cases[] = {
        {"1 bit", Ico({{9, 5, 1, Dib(9, 5, 1, [](int x, int y) { return (x ^ y) & 1u; }, kChecker)}})},
        {"4 bits", Ico({{32, 32, 4, Dib(32, 32, 4, [](int x, int y) { return static_cast<uint32_t>(x + y) % 16; }, kChecker)}})},
        {"8 bits, odd width", Ico({{7, 3, 8, Dib(7, 3, 8, [](int x, int y) { return static_cast<uint32_t>(x * 37 + y) % 256; }, kChecker)}})},
        // Qt leaves out the mask of 24-bit pictures (Windows applies it, as this reader does).
        {"24 bits", Ico({{5, 4, 24, Dib(5, 4, 24, [](int x, int y) { return 0x102030u * static_cast<uint32_t>(x + 1) + static_cast<uint32_t>(y); }, kNone)}})},
        {"32 bits with alpha", Ico({{4, 4, 32, Dib(4, 4, 32, [](int x, int y) { return (static_cast<uint32_t>(x * 60) << 24) | (0x804020u + static_cast<uint32_t>(y)); }, kNone)}})},
        {"PNG inside", Ico({{6, 6, 32, Png(6, 6)}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectSamePicture(forms::ReadIcoImage(c.ico), QtPlugin(c.ico));
    }
}

// Older tools write 32-bit pictures with no alpha at all and draw them through the mask, as Windows
// does; Qt's plugin would show such an icon fully transparent.
TEST(IcoImage, ThirtyTwoBitPicturesWithoutAlphaAreDrawnThroughTheirMask)
{
    // The top byte is 0 in every pixel, so the mask alone decides: masked pixels come out as 0,
    // the others fully opaque.
    const Bytes ico = Ico({{4, 4, 32, Dib(4, 4, 32, [](int x, int) { return 0x00A0B0C0u + static_cast<uint32_t>(x); }, kChecker)}});
    const QImage image = forms::ReadIcoImage(ico);
    ASSERT_EQ(image.size(), QSize(4, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(image.pixel(x, y), kChecker(x, y) ? 0u : 0xFFA0B0C0u + static_cast<uint32_t>(x)) << x << "," << y;
}

TEST(IcoImage, TheProgramsOwnIconReadsAsQtReadsIt)
{
    std::ifstream file(PLUGCHECK_ICON_FILE, std::ios::binary);
    const Bytes ico{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // A file that could not be opened also reads as empty, so this catches a wrong path.
    ASSERT_FALSE(ico.empty());
    const QImage ours = forms::ReadIcoImage(ico);
    EXPECT_EQ(ours.size(), QSize(32, 32));
    ExpectSamePicture(ours, QtPlugin(ico));
}

TEST(IcoImage, TheLargestPictureIsChosenThenTheDeepest)
{
    const auto red = [](int, int) { return 0xFFFF0000u; };
    const auto blue = [](int, int) { return 0xFF0000FFu; };
    // The winner is neither first nor last, nor the deepest of all: the 8 by 8 size rules out both
    // red pictures, and 24 bits then beats 4. Only the winner is blue.
    const Bytes ico = Ico({{4, 4, 24, Dib(4, 4, 24, red, kNone)}, {8, 8, 4, Dib(8, 8, 4, [](int, int) { return 3u; }, kNone)},
                           {8, 8, 24, Dib(8, 8, 24, blue, kNone)}, {2, 2, 32, Dib(2, 2, 32, red, kNone)}});
    const QImage image = forms::ReadIcoImage(ico);
    ASSERT_EQ(image.size(), QSize(8, 8));
    EXPECT_EQ(image.pixel(3, 3), 0xFF0000FFu);
}

TEST(IcoImage, WhatItCannotReadIsANullImageNeverAReadPastTheEnd)
{
    // This icon is 190 bytes long: 22 of directory, 40 of header, 64 of palette, 32 of colour rows
    // and 32 of mask.
    const Bytes good = Ico({{8, 8, 4, Dib(8, 8, 4, [](int x, int) { return static_cast<uint32_t>(x); }, kChecker)}});
    struct Case {
        const char* what;
        Bytes ico;
    };
    // Each entry spoils one thing in the good icon. Offsets from 22 on lie in the picture's own
    // header: +7 is the top byte of the width, +8 the height, +14 the depth, +16 the compression
    // and +32 the number of colours, where 2 is too few for pixels that go up to 7. The byte at 14
    // raises the data size from 168 to 255.
    std::vector<Case> cases = {
        {"empty", {}},
        {"not an icon (a cursor)", [&] { Bytes b = good; b[2] = 2; return b; }()},
        {"no pictures", [&] { Bytes b = good; b[4] = 0; return b; }()},
        {"directory cut short", Bytes(good.begin(), good.begin() + 12)},
        {"picture past the end", [&] { Bytes b = good; b[14] = 0xFF; return b; }()},
        {"picture cut short", Bytes(good.begin(), good.end() - 40)},
        {"compressed bitmap", [&] { Bytes b = good; b[22 + 16] = 1; return b; }()},
        {"2 bits per pixel", [&] { Bytes b = good; b[22 + 14] = 2; return b; }()},
        {"negative width", [&] { Bytes b = good; b[22 + 7] = 0x80; return b; }()},
        {"odd stored height", [&] { Bytes b = good; b[22 + 8] = 15; return b; }()},
        {"palette index beyond its colours", [&] { Bytes b = good; b[22 + 32] = 2; return b; }()},
    };
    // Lengths 0, 7, 14 and so on up to 189, which is a single byte short of the whole icon.
    for (size_t cut = 0; cut < good.size(); cut += 7)
        cases.push_back({"every shorter length", Bytes(good.begin(), good.begin() + static_cast<long>(cut))});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(forms::ReadIcoImage(c.ico).isNull());
    }
    // The untouched icon does read, so the failures above come from the changes and not from the
    // way it was built.
    EXPECT_FALSE(forms::ReadIcoImage(good).isNull());
}

} // namespace
