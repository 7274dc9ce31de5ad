#pragma once
// Bounds-checked reading of rtnetlink datagrams, shared by the reply and dump parsers. Every field
// is copied out with memcpy after its bounds have been checked, so a datagram of any length and
// alignment is safe to hand in. The kernel's own macros (NLMSG_OK, RTA_NEXT...) are not used: they
// work in int and trust the aligned length of the last message.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace udp::posix::netlink {

inline constexpr size_t kAlignTo = 4;    // NLMSG_ALIGNTO and RTA_ALIGNTO
inline constexpr int kMaxErrno = 4095;   // the kernel's errors are -1 .. -4095

template <class T>
T Read(const uint8_t* at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Moves `offset` past an item of `length` bytes and its padding, never past `size`.
inline void Advance(size_t& offset, size_t length, size_t size)
{
    offset += length;
    offset += std::min((kAlignTo - length % kAlignTo) % kAlignTo, size - offset);
}

// One message whose length has been checked against the datagram.
struct Message {
    nlmsghdr header;
    const uint8_t* payload; // header.nlmsg_len - sizeof(nlmsghdr) bytes
    size_t payloadSize;
};

// Calls `visit(message)` for each message of the datagram in turn until it returns false. Returns
// false when a malformed message header stops the walk (the rest cannot be delimited), or bytes
// too few for a header are left at the end.
template <class Visit>
bool ForEachMessage(const uint8_t* data, size_t size, Visit visit)
{
    if (data == nullptr)
        return size == 0;
    size_t offset = 0;
    while (size - offset >= sizeof(nlmsghdr)) {
        const auto header = Read<nlmsghdr>(data + offset);
        const size_t length = header.nlmsg_len;
        if (length < sizeof(nlmsghdr) || length > size - offset)
            return false;
        if (!visit(Message{header, data + offset + sizeof(nlmsghdr), length - sizeof(nlmsghdr)}))
            return true;
        Advance(offset, length, size);
    }
    return offset == size;
}

// Calls `visit(type, data, length)` for each attribute in [begin, end) of `payload`. Returns false
// when one does not fit: the attributes fill the rest of a message exactly, so one that does not
// fit spoils it all.
template <class Visit>
bool ForEachAttribute(const uint8_t* payload, size_t begin, size_t end, Visit visit)
{
    for (size_t offset = begin; offset < end;) {
        if (end - offset < sizeof(rtattr))
            return false;
        const auto attribute = Read<rtattr>(payload + offset);
        if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > end - offset)
            return false;
        visit(attribute.rta_type, payload + offset + sizeof(rtattr), attribute.rta_len - sizeof(rtattr));
        Advance(offset, attribute.rta_len, end);
    }
    return true;
}

// An attribute's text: up to its first NUL, or all of it.
inline std::string AttributeText(const uint8_t* data, size_t length)
{
    const auto* text = reinterpret_cast<const char*>(data);
    return std::string(text, std::find(text, text + length, '\0'));
}

// A 32-bit attribute's value; nothing when its length is not exactly four bytes.
inline std::optional<uint32_t> AttributeU32(const uint8_t* data, size_t length)
{
    if (length != sizeof(uint32_t))
        return std::nullopt;
    return Read<uint32_t>(data);
}

// The errno of an NLMSG_ERROR message: positive, or 0 for an acknowledgement, a short report or
// one out of the kernel's range.
inline int ErrorOf(const Message& message)
{
    if (message.payloadSize < sizeof(nlmsgerr))
        return 0;
    const auto code = Read<int32_t>(message.payload);
    return code < 0 && code >= -kMaxErrno ? -code : 0;
}

} // namespace udp::posix::netlink
