#pragma once
// Netlink datagrams built byte by byte, for the tests of the rtnetlink parsers.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace nlbytes {

using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t kSeq = 7;
inline constexpr uint32_t kKernel = 0;

template <class T>
void Append(Bytes& bytes, const T& value)
{
    const size_t at = bytes.size();
    bytes.resize(at + sizeof value);
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes Cut(Bytes bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

template <class T>
Bytes Of(const T& value)
{
    Bytes bytes;
    Append(bytes, value);
    return bytes;
}

inline Bytes U32(uint32_t value)
{
    return Of(value);
}

// One netlink message around `payload`; `length` overrides nlmsg_len.
inline Bytes Message(uint16_t type, const Bytes& payload, uint32_t seq = kSeq, std::optional<uint32_t> length = {},
                     uint16_t flags = 0)
{
    nlmsghdr h{};
    h.nlmsg_len = length.value_or(static_cast<uint32_t>(sizeof h + payload.size()));
    h.nlmsg_type = type;
    h.nlmsg_flags = flags;
    h.nlmsg_seq = seq;
    h.nlmsg_pid = 4242; // our own port id, as the kernel addresses it
    return Of(h) + payload;
}

// One attribute, padded to the alignment; `length` overrides rta_len.
inline Bytes Attribute(uint16_t type, const Bytes& data, std::optional<uint16_t> length = {})
{
    const rtattr a{length.value_or(static_cast<unsigned short>(RTA_LENGTH(data.size()))), type};
    Bytes bytes = Of(a) + data;
    bytes.resize(bytes.size() + (RTA_ALIGN(bytes.size()) - bytes.size()));
    return bytes;
}

inline Bytes Text(const char* text)
{
    return Bytes(text, text + std::strlen(text) + 1);
}

// Runs `parse` on a copy of `bytes` that ends exactly where they end (so any read past the end
// is an AddressSanitizer error) and starts at `shift` bytes into an allocation (so any
// misaligned access is an UndefinedBehaviorSanitizer error).
template <class Reply>
Reply ParseCopy(Reply (*parse)(const uint8_t*, size_t, uint32_t, uint32_t), const Bytes& bytes, uint32_t sender,
                size_t shift)
{
    std::vector<uint8_t> storage(shift + bytes.size());
    std::copy(bytes.begin(), bytes.end(), storage.begin() + static_cast<ptrdiff_t>(shift));
    return parse(storage.data() + shift, bytes.size(), sender, kSeq);
}

} // namespace nlbytes
