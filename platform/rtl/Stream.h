#pragma once
// Byte streams: the abstract TStream and the growable in-memory TMemoryStream.
#include <cstdint>
#include <vector>

enum class TSeekOrigin { Beginning, Current, End };

class TStream {
public:
    virtual ~TStream() = default;

    // Reads or writes at most `count` bytes at the position and advances it; returns the bytes moved.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Moves the position and returns it. A position past the end is allowed (a later write fills the gap).
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t Size();
    virtual void SetSize(int64_t size) = 0;

    int64_t Position() { return Seek(0, TSeekOrigin::Current); }
    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::Beginning); }

    // Like Read/Write, but raise EReadError/EStreamError when fewer bytes move.
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);

    // Copies `count` bytes from the source's position; count 0 copies the whole source from its start.
    // Returns the bytes copied; raises EReadError when the source runs short.
    int64_t CopyFrom(TStream& source, int64_t count);
};

class TMemoryStream : public TStream {
public:
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(m_bytes.size()); }
    void SetSize(int64_t size) override;

    void Clear();
    const uint8_t* Memory() const { return m_bytes.data(); }
    uint8_t* Memory() { return m_bytes.data(); }

private:
    std::vector<uint8_t> m_bytes;
    int64_t m_position = 0;
};
