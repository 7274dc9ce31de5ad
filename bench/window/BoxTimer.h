#pragma once
// A watcher for the window's message boxes: counts them, notes when and with what text the first
// one was shown, and presses OK on each, so that a round of checks runs on without a person.
#include "Stamp.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <optional>
#include <string>

namespace bench {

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

} // namespace bench
