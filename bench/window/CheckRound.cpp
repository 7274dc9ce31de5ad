/*
 * Times button presses by catching the message box that each one brings up. RunCheckRound
 * alternates the real window with PassesWindow while the link is up, then pulls the cable and
 * presses the real window alone. Each Press yields a time, or an empty entry plus a line in the
 * unexpected list, so equal indexes in the link-up lists belong to the same turn. One Form1 serves
 * both halves.
 */
#include "CheckRound.h"

#include "BoxTimer.h"
#include "Stamp.h"
#include "Unit1.h"
#include "forms/Application.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <sys/resource.h>

#include <chrono>
#include <optional>
#include <thread>

namespace bench {
namespace {

// Sums user and system time over all threads of the process, so the listener's work counts too. 1
// s and 250000 us become 1250 ms.
double CpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Presses with `click`; returns the milliseconds to the box when it said `expected`, or describes
// what else happened in `unexpected`.
template <class Click>
std::optional<double> Press(const std::string& who, const std::string& expected, std::vector<std::string>& unexpected,
                            Click click)
{
    // The watcher must exist before the click and is read straight after it, so click() may return
    // only once its box has been shown and dismissed.
    BoxTimer box;
    const Clock::time_point pressed = Clock::now();
    click();
    if (box.boxes == 1 && box.text == expected && box.shownAt)
        return std::chrono::duration<double, std::milli>(*box.shownAt - pressed).count();
    // One box with the wrong text also lands here, for example as: cable out: 1 boxes, first
    // "Plug".
    unexpected.push_back(who + ": " +
                         (box.boxes == 0 ? "no box" : std::to_string(box.boxes) + " boxes, first \"" + box.text + "\""));
    return std::nullopt;
}

// The baseline: a bare window whose button runs ten passes of a 100 ms sleep and the processing
// of pending events, as the check does, and then shows "Plug". No socket, no name, no echo.
class PassesWindow {
public:
    PassesWindow()
    {
        m_window.setWindowTitle("Form1");
        m_window.setGeometry(192, 107, 234, 149);
        m_button.setGeometry(104, 72, 113, 41);
        QObject::connect(&m_button, &QPushButton::clicked, [this] {
            for (int pass = 0; pass < 10; ++pass) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                QCoreApplication::processEvents();
            }
            QMessageBox::information(&m_window, "Form1", "Plug");
        });
        m_window.show();
    }
    void Click() { m_button.click(); }

private:
    // The button is destroyed before its parent because it is declared after it. In the other
    // order the parent would try to delete a member that is not on the heap.
    QWidget m_window;
    QPushButton m_button{"Button1", &m_window};
};

} // namespace

CheckResult RunCheckRound(lab::Lab& lab, int presses)
{
    CheckResult result;
    lab.RunIn("a", [&] {
        Application->CreateForm(Form1);
        PassesWindow baseline;
        for (int i = 0; i < presses; ++i) {
            auto program = [&] {
                // The CPU time spans the whole press, dismissal included, whereas the press time
                // stops when the box is shown.
                const double cpu = CpuMs();
                result.plugMs.push_back(Press("program", "Plug", result.unexpected, [] { Form1->Button1->Click(); }));
                result.plugCpuMs.push_back(result.plugMs.back() ? std::optional(CpuMs() - cpu) : std::nullopt);
            };
            auto bare = [&] {
                result.baselineMs.push_back(Press("baseline", "Plug", result.unexpected, [&] { baseline.Click(); }));
            };
            // Turns 0, 2, 4 start with the program and turns 1, 3, 5 with the baseline, so neither
            // always gains from running second.
            if (i % 2 == 0) {
                program();
                bare();
            } else {
                bare();
                program();
            }
        }
    });
    lab.Unplug("a");
    lab.RunIn("a", [&] {
        for (int i = 0; i < presses; ++i)
            result.unplugMs.push_back(
                Press("cable out", "Socket Error or UnPlug", result.unexpected, [] { Form1->Button1->Click(); }));
        // The form goes while the thread is still in host a, and the global pointer is cleared so
        // that nothing reaches the deleted window.
        delete Form1;
        Form1 = nullptr;
    });
    lab.Plug("a");
    return result;
}

} // namespace bench
