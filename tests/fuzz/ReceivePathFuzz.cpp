// Fuzz target: the receive path, from the bytes a socket yields to the main window's OnUDPRead.
//
// The main window in shape (FuzzForm.h) is built from the compiled Unit1 layout, so Beacon1's
// OnUDPRead is bound as in the program, and Beacon1 listens for the whole run as it does in the
// program. Each input picks the receive buffer size (a change reactivates Beacon1), sets the name
// a check would be waiting for, and scripts the datagrams that the socket serves
// (ScriptedUdpSocket: no network); the main thread runs the hand-overs until all are handled.
// The promises checked:
// - every datagram that fits BufferSize reaches OnUDPRead once, in order, on the main thread,
//   whole, with the stream at its start and the binding naming its sender;
// - no datagram longer than BufferSize, and none whose read failed, reaches it; a failed wait
//   does not end the listener (it waits again, and the datagrams after it arrive);
// - the echo is heard exactly when a delivered datagram is as long as the name (and the name is
//   not empty);
// - deactivation leaves no socket open.
//
// Input: u8 buffer size choice (BufferSizeChoice), u8 name length, then per datagram
//   u16 size (little-endian), u8 flags (0xFF: the wait before it fails and its read fails too,
//   else bit 0: the read fails), u8 sender, and up to `size` bytes of content (zeros when the
//   input runs out).
#include "FuzzCheck.h"
#include "FuzzForm.h"
#include "ScriptedUdpSocket.h"

#include "LinkCheck.h"
#include "rtl/Stream.h"
#include "rtl/Synchronize.h"
#include "udp/IdSocketHandle.h"

#include <algorithm>
#include <iterator>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kMaxDatagrams = 16; // each is a hand-over between two threads: the slow part
// Sizes around names, Ethernet payloads and the largest datagram.
constexpr int kBufferSizes[] = {1, 2, 5, 15, 16, 255, 256, 1472, 8191, 9000, 65507, 65536};

// Mostly the program's 8192: a change of size reactivates Beacon1 (a new socket and thread),
// which is slow, so other sizes are the rarer choice.
int BufferSizeChoice(uint8_t choice)
{
    return choice < 0xF0 ? 8192 : kBufferSizes[(choice & 0x0F) % std::size(kBufferSizes)];
}

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    size_t Left() const { return m_size - m_pos; }
    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint16_t Word()
    {
        const uint8_t low = Byte();
        return static_cast<uint16_t>(low | (Byte() << 8));
    }
    std::vector<uint8_t> Bytes(size_t count)
    {
        std::vector<uint8_t> out(count, 0);
        const size_t taken = std::min(count, Left());
        std::copy(m_data + m_pos, m_data + m_pos + taken, out.begin());
        m_pos += taken;
        return out;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

struct Delivery {
    std::vector<uint8_t> bytes;
    std::string peerIp;
    uint16_t peerPort;
};

fuzz::TForm1* g_form = nullptr;
std::vector<Delivery> g_delivered;

void OnRead(TObject* sender, TStream* data, TIdSocketHandle* binding)
{
    FUZZ_CHECK(IsMainThread(), "OnUDPRead ran off the main thread");
    FUZZ_CHECK(sender == g_form->Beacon1, "OnUDPRead was not sent by Beacon1");
    FUZZ_CHECK(data && binding, "OnUDPRead got no stream or no binding");
    FUZZ_CHECK(data->Position() == 0, "the datagram's stream is not at its start");
    Delivery d{std::vector<uint8_t>(static_cast<size_t>(data->Size())), binding->PeerIP(), binding->PeerPort()};
    if (!d.bytes.empty())
        data->ReadBuffer(d.bytes.data(), static_cast<int64_t>(d.bytes.size()));
    data->SetPosition(0);
    g_delivered.push_back(std::move(d));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_form = new fuzz::TForm1(nullptr); // lives for the whole run, as the main window does
    g_form->onRead = OnRead;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in(data, size);
    const int bufferSize = BufferSizeChoice(in.Byte());
    const size_t nameLength = in.Byte();

    std::vector<fuzz::ScriptedDatagram> script;
    while (in.Left() >= 4 && script.size() < kMaxDatagrams) {
        fuzz::ScriptedDatagram d;
        const uint16_t datagramSize = in.Word();
        const uint8_t flags = in.Byte();
        const uint8_t sender = in.Byte();
        d.receiveFails = (flags & 1) != 0;
        d.waitFails = flags == 0xFF;
        d.peerIp = "198.51.100." + std::to_string(sender);
        d.peerPort = static_cast<uint16_t>(4000 + sender);
        d.bytes = in.Bytes(datagramSize);
        script.push_back(std::move(d));
    }

    // What must arrive: the datagrams that fit, failed waits or not.
    std::vector<const fuzz::ScriptedDatagram*> expected;
    for (const fuzz::ScriptedDatagram& d : script) {
        if (!d.receiveFails && d.bytes.size() <= static_cast<size_t>(bufferSize))
            expected.push_back(&d);
    }
    bool echo = false;
    for (const fuzz::ScriptedDatagram* d : expected)
        echo = echo || (nameLength > 0 && d->bytes.size() == nameLength);

    std::memset(LocalName, 0, sizeof LocalName);
    std::memset(LocalName, 'N', nameLength);
    EchoHeard = false;

    TIdUDPServer& beacon = *g_form->Beacon1;
    if (!beacon.Active() || beacon.BufferSize() != bufferSize) {
        beacon.SetActive(false);
        FUZZ_CHECK(fuzz::OpenSockets() == 0, "a socket is still open after deactivation");
        beacon.SetDefaultPort(kProbePort);
        beacon.SetBufferSize(bufferSize);
        beacon.SetActive(true);
    }
    fuzz::Serve(script);
    WaitWhileSynchronizing(fuzz::ServedAll);

    FUZZ_CHECK(g_delivered.size() == expected.size(), "datagrams were lost, dropped wrongly or added");
    for (size_t i = 0; i < expected.size(); ++i) {
        FUZZ_CHECK(g_delivered[i].bytes == expected[i]->bytes, "a datagram arrived changed");
        FUZZ_CHECK(g_delivered[i].peerIp == expected[i]->peerIp && g_delivered[i].peerPort == expected[i]->peerPort,
                   "the binding names another sender");
    }
    FUZZ_CHECK(EchoHeard == echo, "the echo was recognised wrongly");
    std::memset(LocalName, 0, sizeof LocalName);
    EchoHeard = false;
    // Freed within the input: libFuzzer takes more allocations than frees for a leak, and looks.
    g_delivered = {};
    return 0;
}
