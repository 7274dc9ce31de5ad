/*
 * Builds whole-buffer transfers and stream copying on the virtual Read, Write and Seek, and keeps
 * a memory stream's bytes in a vector. Copying goes through ReadBuffer and WriteBuffer, so a short
 * transfer raises an exception. The memory stream's reads, writes and seeks share one position.
 */
#include "Stream.h"

#include "Exception.h"

#include <algorithm>
#include <cstring>
#include <string>

int64_t TStream::Size()
{
    const int64_t here = Position();
    const int64_t end = Seek(0, TSeekOrigin::End);
    Seek(here, TSeekOrigin::Beginning);
    return end;
}

void TStream::ReadBuffer(void* buffer, int64_t count)
{
    if (count != 0 && Read(buffer, count) != count)
        throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count)
{
    if (count != 0 && Write(buffer, count) != count)
        throw EStreamError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count)
{
    // Size() puts the position back where it found it, so the copy still starts at 0.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    constexpr int64_t kChunk = 64 * 1024;
    // Copying 150000 bytes takes rounds of 65536, 65536 and 18928 through one 65536-byte buffer.
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min(count, kChunk)));
    int64_t left = count;
    while (left > 0) {
        const int64_t n = std::min(left, kChunk);
        source.ReadBuffer(chunk.data(), n);
        WriteBuffer(chunk.data(), n);
        left -= n;
    }
    return count;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count)
{
    // A position past the end reads as end of data; the subtraction below would otherwise go
    // negative.
    if (count <= 0 || m_position >= Size())
        return 0;
    const int64_t n = std::min(count, Size() - m_position);
    std::memcpy(buffer, m_bytes.data() + m_position, static_cast<size_t>(n));
    m_position += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0)
        return 0;
    const int64_t end = m_position + count;
    // Growing zero-fills any gap: with 4 bytes stored and the position at 10, writing 2 makes the
    // size 12 and bytes 4 to 9 zero.
    if (end > Size())
        m_bytes.resize(static_cast<size_t>(end));
    std::memcpy(m_bytes.data() + m_position, buffer, static_cast<size_t>(count));
    m_position = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t base = 0;
    switch (origin) {
    case TSeekOrigin::Beginning: base = 0; break;
    case TSeekOrigin::Current: base = m_position; break;
    case TSeekOrigin::End: base = Size(); break;
    }
    // Tested before the assignment, so a refused seek leaves the position unchanged.
    if (base + offset < 0)
        throw EStreamError("Seek before the start of a stream (offset " + std::to_string(offset) + ")");
    m_position = base + offset;
    return m_position;
}

void TMemoryStream::SetSize(int64_t size)
{
    if (size < 0)
        throw EStreamError("Negative stream size");
    m_bytes.resize(static_cast<size_t>(size));
    m_position = std::min(m_position, size);
}

void TMemoryStream::Clear()
{
    m_bytes.clear();
    m_position = 0;
}
