// The main window under a flood: host b sends datagrams of random sizes (0..9000 bytes, some
// longer than the receive buffer) to port 4000 of host a as fast as it can, while host a's window
// runs checks back to back (and, when the flood ends first, the rest of them after it). No check
// gives a wrong verdict, every check after the flood says "Plug", no datagram longer than BufferSize reaches the handler, memory comes back, the listener
// still hears, and the port is free after close.
//
// Counts come from the environment so that CI can run a smaller flood than bench/run:
// PLUGCHECK_FLOOD_DATAGRAMS (default 200000) and PLUGCHECK_FLOOD_CHECKS (default 100).
// The datagrams handled per second are recorded as the test property handled_per_second.
#include "Unit1.h"

#include "LabFixture.h"
#include "MessageBoxWatcher.h"
#include "NamespaceScope.h"
#include "UdpProbes.h"
#include "Watchdog.h"
#include "PumpUntil.h"
#include "forms/Application.h"
#include "rtl/Stream.h"

#include <gtest/gtest.h>

#include <QMessageBox>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kLargestDatagram = 9000;

long FromEnvironment(const char* name, long fallback)
{
    const char* text = std::getenv(name);
    if (text == nullptr || *text == 0)
        return fallback;
    return std::stol(text);
}

// Resident set of this process, in bytes.
long ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// What the handler saw, written on the UI thread only.
struct Seen {
    long handled = 0;
    int64_t largest = 0;
    std::string last; // bytes of the last datagram no longer than the fresh probe
    Clock::time_point first{}, latest{};
};

class Flood : public lab::LabFixture {
protected:
    void TearDown() override
    {
        delete Form1; // the window goes before the lab's namespaces do
        Form1 = nullptr;
        LabFixture::TearDown();
    }

    // Sends `count` datagrams of random sizes from host b to host a's port 4000, as fast as the
    // socket takes them. Runs on a thread of its own, which it moves into host b.
    void Send(long count)
    {
        lab::NamespaceScope inside(TheLab().HostFd("b"));
        udp::SocketError error;
        auto socket = udp::OpenUdpSocket(error);
        ASSERT_TRUE(socket) << error.message;
        std::mt19937 random(4000);
        std::uniform_int_distribution<size_t> size(0, kLargestDatagram);
        const std::string bytes(kLargestDatagram, 'f');
        const std::string a = lab::Lab::Address("a");
        for (long i = 0; i < count; ++i) {
            size_t sent = 0;
            if (socket->SendTo(bytes.data(), size(random), a, kProbePort, sent))
                sendErrors.fetch_add(1);
        }
        floodOver = true;
    }

    // Presses Button1 and returns the texts of the boxes it showed.
    static std::vector<std::string> Click()
    {
        std::vector<std::string> texts;
        MessageBoxWatcher watcher([&](QMessageBox& box) {
            texts.push_back(box.text().toStdString());
            MessageBoxWatcher::Dismiss(box);
        });
        Form1->Button1->Click();
        return texts;
    }

    std::atomic<long> sendErrors{0};
    std::atomic<bool> floodOver{false};
};

} // namespace

TEST_F(Flood, ChecksKeepTheirVerdictAndNothingIsLost)
{
    const long datagrams = FromEnvironment("PLUGCHECK_FLOOD_DATAGRAMS", 200000);
    const long checks = FromEnvironment("PLUGCHECK_FLOOD_CHECKS", 100);
    // A check takes a second; the flood at full speed far less than the checks together.
    lab::Watchdog watchdog(std::chrono::seconds(60 + 3 * checks + datagrams / 10000), "the flood test");

    TheLab().RunIn("a", [&] {
        Application->CreateForm(Form1);
        ASSERT_NE(Form1, nullptr);
        Seen seen;
        const std::string freshProbe = "a fresh probe after the flood";
        const TUDPReadEvent handler = Form1->Beacon1->OnUDPRead();
        Form1->Beacon1->SetOnUDPRead([&](TObject* sender, TStream* data, TIdSocketHandle* binding) {
            const int64_t size = data->Size();
            seen.latest = Clock::now();
            if (seen.handled++ == 0)
                seen.first = seen.latest;
            seen.largest = std::max(seen.largest, size);
            if (size == static_cast<int64_t>(freshProbe.size())) {
                seen.last.assign(static_cast<size_t>(size), 0);
                data->ReadBuffer(seen.last.data(), size);
                data->SetPosition(0);
            }
            handler(sender, data, binding);
        });

        // One quiet check first, so that what the first check allocates once counts as "before".
        ASSERT_EQ(Click(), std::vector<std::string>{"Plug"});
        const long residentBefore = ResidentBytes();

        seen = Seen{}; // count the flood only
        std::thread sender([&] { Send(datagrams); });
        std::map<std::string, int> inFlood;
        long checksInFlood = 0;
        for (; checksInFlood < checks && !floodOver; ++checksInFlood) {
            const std::vector<std::string> texts = Click();
            ++inFlood[texts.empty() ? "(no verdict)" : texts.size() > 1 ? "(several boxes)" : texts[0]];
        }
        sender.join();
        const double seconds = std::chrono::duration<double>(seen.latest - seen.first).count();
        const long handled = seen.handled;
        // What the flood left in the socket is handled; from then on every check says "Plug".
        lab::PumpUntil([&] { return false; }, std::chrono::milliseconds(500));
        std::map<std::string, int> afterFlood;
        for (long i = 0; i < std::max(checks - checksInFlood, 1L); ++i) {
            const std::vector<std::string> texts = Click();
            ++afterFlood[texts.empty() ? "(no verdict)" : texts.size() > 1 ? "(several boxes)" : texts[0]];
        }

        // A flood that outruns the UI thread fills the socket's receive queue while a check
        // sleeps, and the kernel drops whatever comes next, the check's own echo included: such a
        // check may end silently, but it never gives any other verdict than "Plug".
        const int plugInFlood = inFlood["Plug"], silentInFlood = inFlood["(no verdict)"];
        inFlood.erase("Plug");
        inFlood.erase("(no verdict)");
        EXPECT_TRUE(inFlood.empty()) << "a check during the flood gave a wrong verdict";
        EXPECT_GE(checksInFlood, 1) << "no check ran while the flood went on";
        EXPECT_EQ(afterFlood, (std::map<std::string, int>{{"Plug", static_cast<int>(std::max(checks - checksInFlood, 1L))}}));
        EXPECT_EQ(sendErrors.load(), 0);
        EXPECT_GT(handled, checks) << "the flood never reached the handler";
        EXPECT_LE(seen.largest, Form1->Beacon1->BufferSize());
        // Memory is back where it was.
        EXPECT_LE(std::abs(ResidentBytes() - residentBefore), 5L << 20)
            << "resident before " << residentBefore << ", after " << ResidentBytes();

        // The listener still hears.
        TheLab().RunIn("b", [&] { SendDatagram(lab::Lab::Address("a"), kProbePort, freshProbe); });
        EXPECT_TRUE(lab::PumpUntil([&] { return seen.last == freshProbe; }, std::chrono::seconds(10)))
            << "the fresh probe after the flood was not heard";

        if (seconds > 0)
            RecordProperty("handled_per_second", std::to_string(static_cast<long>(static_cast<double>(handled) / seconds)));
        RecordProperty("handled", std::to_string(handled));
        RecordProperty("sent", std::to_string(datagrams));
        RecordProperty("checks", std::to_string(checks));
        RecordProperty("checks_during_flood", std::to_string(checksInFlood));
        RecordProperty("plug_during_flood", std::to_string(plugInFlood));
        RecordProperty("silent_during_flood", std::to_string(silentInFlood));

        delete Form1;
        Form1 = nullptr;
        EXPECT_TRUE(PortIsFree(kProbePort));
    });
}
