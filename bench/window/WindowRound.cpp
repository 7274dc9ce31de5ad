// The program's side of a hand-over round: the real main window, its endpoint's listener thread
// and the hand-over to the UI thread, with the Qt event loop running and nothing else to do.
#include "HandOverRound.h"

#include "Stamp.h"
#include "Traffic.h"
#include "Unit1.h"
#include "forms/Application.h"
#include "rtl/Stream.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

namespace bench {
namespace {

// The sender thread moves the round through these phases, and the UI thread's handler and timer
// read them to choose what to measure. Done matches no measuring branch, so datagrams that come in
// late are passed on without being measured.
enum class Phase { Quiet, Timed, Flood, Done };

} // namespace

RoundResult RunWindowRound(lab::Lab& lab, const RoundSettings& settings)
{
    RoundResult result;
    std::atomic<Phase> phase{Phase::Quiet};
    Handled handled;
    Clock::time_point firstFlood{}, lastFlood{};
    std::exception_ptr senderError;

    lab.RunIn("a", [&] {
        Application->CreateForm(Form1);
        const TUDPReadEvent handler = Form1->Beacon1->OnUDPRead();
        Form1->Beacon1->SetOnUDPRead([&](TObject* sender, TStream* data, TIdSocketHandle* binding) {
            const Phase now = phase.load();
            // The latency is taken before the window's own handler runs, which leaves that work
            // out of it. A datagram under 8 bytes is not measured.
            if (now == Phase::Timed && data->Size() >= 8) {
                auto* memory = static_cast<TMemoryStream*>(data);
                result.latencyUs.push_back(MicrosecondsSince(memory->Memory()));
            } else if (now == Phase::Flood) {
                lastFlood = Clock::now();
                if (result.floodHandled++ == 0)
                    firstFlood = lastFlood;
            }
            handler(sender, data, binding);
            handled.Add();
        });

        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        Clock::time_point lastTick{};
        QObject::connect(&timer, &QTimer::timeout, [&] {
            const Clock::time_point now = Clock::now();
            if (lastTick != Clock::time_point{}) {
                const double gap = std::chrono::duration<double, std::milli>(now - lastTick).count();
                double& largest = phase == Phase::Quiet ? result.timerGapQuietMs : result.timerGapFloodMs;
                if (phase == Phase::Quiet || phase == Phase::Flood)
                    largest = std::max(largest, gap);
            }
            lastTick = now;
        });
        timer.start(10);

        std::thread sender([&] {
            try {
                lab::NamespaceScope inside(lab.HostFd("b"));
                std::this_thread::sleep_for(std::chrono::milliseconds(settings.quietMs));
                // The timer stays out of the way of the timed datagrams: the UI is idle for them.
                QMetaObject::invokeMethod(&timer, [&] { timer.stop(); }, Qt::BlockingQueuedConnection);
                phase = Phase::Timed;
                result.lost = SendPaced(settings.timed, 64, handled);
                // Without the reset of lastTick, the first tick after the pause would report the
                // whole timed phase as one gap. The reset runs on the UI thread because the
                // timer's handler uses lastTick there.
                QMetaObject::invokeMethod(&timer, [&] { lastTick = {}; timer.start(10); }, Qt::BlockingQueuedConnection);
                phase = Phase::Flood;
                SendFlood(settings.flood, handled);
            } catch (...) {
                // An exception that left the thread function would terminate the program, so it is
                // kept here and rethrown once the window is gone.
                senderError = std::current_exception();
            }
            phase = Phase::Done;
            // Reached after a failure too, or exec() would not return. Being queued, the quit runs
            // inside the loop even if the sender finishes before exec() starts.
            QMetaObject::invokeMethod(qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
        });
        QCoreApplication::exec();
        // The sender holds references to the locals here, so it must end before they do.
        sender.join();
        timer.stop();
        delete Form1;
        Form1 = nullptr;
    });
    if (senderError)
        std::rethrow_exception(senderError);
    // n datagrams span n - 1 intervals: 1001 handled over 0.5 s make 1000 / 0.5 = 2000 per second.
    // With none or one, both times are equal and the rate keeps its initial value.
    const double seconds = std::chrono::duration<double>(lastFlood - firstFlood).count();
    if (seconds > 0)
        result.floodPerSecond = static_cast<double>(result.floodHandled - 1) / seconds;
    return result;
}

} // namespace bench
