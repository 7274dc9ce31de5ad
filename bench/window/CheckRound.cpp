#include "CheckRound.h"

#include "Stamp.h"
#include "Unit1.h"
#include "forms/Application.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <optional>

namespace bench {
namespace {

// Notes when and with what text the first message box is shown, then presses its OK.
class BoxTimer : public QObject {
public:
    BoxTimer() { qApp->installEventFilter(this); }
    ~BoxTimer() override { qApp->removeEventFilter(this); }

    std::optional<Clock::time_point> shownAt;
    std::string text;
    int boxes = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (event->type() != QEvent::Show || box == nullptr)
            return false;
        if (boxes++ == 0) {
            shownAt = Clock::now();
            text = box->text().toStdString();
        }
        QPointer<QMessageBox> guarded(box);
        QTimer::singleShot(0, this, [guarded] {
            if (guarded && guarded->button(QMessageBox::Ok))
                guarded->button(QMessageBox::Ok)->click();
        });
        return false;
    }
};

// Presses Button1; returns the time to the box when it said `expected`, or describes what else
// happened in `unexpected`.
std::optional<double> Press(const std::string& expected, std::vector<std::string>& unexpected)
{
    BoxTimer box;
    const Clock::time_point pressed = Clock::now();
    Form1->Button1->Click();
    if (box.boxes == 1 && box.text == expected && box.shownAt)
        return std::chrono::duration<double>(*box.shownAt - pressed).count();
    unexpected.push_back(box.boxes == 0 ? "no box" : std::to_string(box.boxes) + " boxes, first \"" + box.text + "\"");
    return std::nullopt;
}

} // namespace

CheckResult RunCheckRound(lab::Lab& lab, int presses)
{
    CheckResult result;
    lab.RunIn("a", [&] {
        Application->CreateForm(Form1);
        for (int i = 0; i < presses; ++i)
            if (auto s = Press("Plug", result.unexpected))
                result.plugSeconds.push_back(*s);
    });
    lab.Unplug("a");
    lab.RunIn("a", [&] {
        for (int i = 0; i < presses; ++i)
            if (auto s = Press("Socket Error or UnPlug", result.unexpected))
                result.unplugMs.push_back(*s * 1000.0);
        delete Form1;
        Form1 = nullptr;
    });
    lab.Plug("a");
    return result;
}

} // namespace bench
