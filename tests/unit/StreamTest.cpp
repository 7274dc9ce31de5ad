/*
 * Checks how TMemoryStream moves its position and size on reads, writes, seeks, resizing and
 * copying, and which exceptions it raises when data runs short or a seek goes before the start.
 */
#include "rtl/Stream.h"

#include "rtl/Exception.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The position is left at the end of the text, so a test that wants to read must move it first.
TMemoryStream StreamOf(const std::string& text)
{
    TMemoryStream s;
    s.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    return s;
}

// Reads the memory directly, so neither the position nor what it does to a read matters.
std::string Contents(TMemoryStream& s)
{
    return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

} // namespace

TEST(MemoryStream, WriteGrowsAndReadStopsAtTheEnd)
{
    TMemoryStream s = StreamOf("hello");
    EXPECT_EQ(s.Size(), 5);
    EXPECT_EQ(s.Position(), 5);
    s.SetPosition(3);
    char buf[8] = {};
    // Two of the five bytes lie after position 3. A short read is no error here, unlike with
    // ReadBuffer.
    EXPECT_EQ(s.Read(buf, 8), 2);
    EXPECT_EQ(std::string(buf), "lo");
    EXPECT_EQ(s.Read(buf, 8), 0);
}

TEST(MemoryStream, WritePastTheEndFillsTheGapWithZeros)
{
    TMemoryStream s;
    s.Seek(3, TSeekOrigin::Beginning);
    s.WriteBuffer("x", 1);
    ASSERT_EQ(s.Size(), 4);
    EXPECT_EQ(Contents(s), std::string("\0\0\0x", 4));
}

TEST(MemoryStream, ReadBufferRaisesWhenShort)
{
    TMemoryStream s = StreamOf("abc");
    s.SetPosition(1);
    char buf[3];
    // From position 1 only two bytes are left.
    EXPECT_THROW(s.ReadBuffer(buf, 3), EReadError);
}

TEST(MemoryStream, SeekBeforeStartRaises)
{
    TMemoryStream s = StreamOf("abc");
    // The end is 3, so -4 would land on -1, while -1 below lands on 2.
    EXPECT_THROW(s.Seek(-4, TSeekOrigin::End), EStreamError);
    EXPECT_EQ(s.Seek(-1, TSeekOrigin::End), 2);
}

TEST(MemoryStream, SetSizeTruncatesAndClampsPosition)
{
    TMemoryStream s = StreamOf("abcdef");
    s.SetSize(2);
    // The position was 6 after the write and would otherwise lie beyond the new end.
    EXPECT_EQ(s.Position(), 2);
    EXPECT_EQ(Contents(s), "ab");
    s.SetSize(4);
    // Growing again must show zeros, not the "cd" that was cut off.
    EXPECT_EQ(Contents(s), std::string("ab\0\0", 4));
}

TEST(MemoryStream, CopyFromZeroCopiesTheWholeSourceWhateverItsPosition)
{
    TMemoryStream source = StreamOf("payload");
    source.SetPosition(4);
    TMemoryStream copy;
    // A count of 0 means the whole source from its start, so position 4 is ignored.
    EXPECT_EQ(copy.CopyFrom(source, 0), 7);
    EXPECT_EQ(Contents(copy), "payload");
}

TEST(MemoryStream, CopyFromCountCopiesFromThePositionAndRaisesWhenShort)
{
    TMemoryStream source = StreamOf("payload");
    source.SetPosition(3);
    TMemoryStream copy;
    EXPECT_EQ(copy.CopyFrom(source, 3), 3);
    EXPECT_EQ(Contents(copy), "loa");
    // The first copy moved the source from 3 to 6, which leaves one byte of the five asked for.
    EXPECT_THROW(copy.CopyFrom(source, 5), EReadError);
}

TEST(MemoryStream, CopyOfAnEmptyStreamIsEmpty)
{
    TMemoryStream source;
    TMemoryStream copy;
    EXPECT_EQ(copy.CopyFrom(source, 0), 0);
    EXPECT_EQ(copy.Size(), 0);
}
