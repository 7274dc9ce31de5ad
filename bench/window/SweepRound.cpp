/*
 * Measures how the real window copes while a second thread floods it. RunSweep creates one Form1
 * in host a, puts a counter in front of its datagram handler and calls RunRate for each rate in
 * turn. RunRate starts the sender, idles the UI, presses the button repeatedly, stops the sender
 * and lets the queue drain before it works out the figures. The counter needs no lock because the
 * handler runs on the UI thread, which also reads it.
 */
#include "SweepRound.h"

#include "BoxTimer.h"
#include "Stamp.h"
#include "Traffic.h"
#include "Unit1.h"
#include "forms/Application.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>
#include <thread>

namespace bench {
namespace {

// Runs the event loop for `ms`; returns the largest gap between ticks of a 10 ms timer.
double IdleFor(int ms)
{
    QEventLoop loop;
    QTimer timer;
    // Qt's default coarse timers may be off by 5 percent; a precise one keeps that slack out of
    // the gaps.
    timer.setTimerType(Qt::PreciseTimer);
    Clock::time_point last = Clock::now();
    double largest = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        // A tick that comes late because the UI thread was busy shows up here: ticks at 10, 20 and
        // 55 ms give a largest gap of 35.
        largest = std::max(largest, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    });
    timer.start(10);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return largest;
}

SweepRun RunRate(lab::Lab& lab, long rate, int checks, const long& handled)
{
    SweepRun run;
    run.rate = rate;
    std::atomic<bool> stop{false};
    std::exception_ptr senderError;
    const long handledBefore = handled;
    const Clock::time_point start = Clock::now();
    Clock::time_point stopped;
    std::thread sender([&] {
        try {
            // A new thread starts in its creator's namespace, here host a, so it must move to host
            // b before it opens its socket.
            lab::NamespaceScope inside(lab.HostFd("b"));
            run.sent = SendAtRate(rate, stop);
        } catch (...) {
            senderError = std::current_exception();
        }
    });
    run.timerGapMs = IdleFor(1000);
    for (int i = 0; i < checks; ++i) {
        BoxTimer box;
        Form1->Button1->Click();
        ++run.checks;
        if (box.boxes == 0)
            ++run.silent;
        else if (box.boxes == 1 && box.text == "Plug")
            ++run.plug;
        else
            ++run.wrong;
    }
    stop = true;
    sender.join();
    stopped = Clock::now();
    IdleFor(300); // what is still queued is handled, as it would be
    if (senderError)
        std::rethrow_exception(senderError);
    // Each "Plug" was one echo handled besides the flood.
    run.handled = handled - handledBefore - run.plug;
    run.sentPerSecond = static_cast<double>(run.sent) / std::chrono::duration<double>(stopped - start).count();
    return run;
}

} // namespace

std::vector<SweepRun> RunSweep(lab::Lab& lab, const std::vector<long>& rates, int checksPerRate)
{
    std::vector<SweepRun> runs;
    lab.RunIn("a", [&] {
        Application->CreateForm(Form1);
        long handled = 0;
        // The original handler is kept and called after counting, because the checks depend on it
        // to recognise their echo.
        const TUDPReadEvent handler = Form1->Beacon1->OnUDPRead();
        Form1->Beacon1->SetOnUDPRead([&](TObject* sender, TStream* data, TIdSocketHandle* binding) {
            ++handled;
            handler(sender, data, binding);
        });
        for (long rate : rates)
            runs.push_back(RunRate(lab, rate, checksPerRate, handled));
        // The installed handler refers to the two locals above, so the form must go before they
        // do.
        delete Form1;
        Form1 = nullptr;
    });
    return runs;
}

} // namespace bench
