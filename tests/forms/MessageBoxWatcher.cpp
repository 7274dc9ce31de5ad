/*
 * Filters the whole application's events and, when a message box is shown, queues the callback
 * that plays the user. A single-shot timer started in the constructor ends a test that would
 * otherwise wait forever. A QApplication must exist first.
 */
#include "MessageBoxWatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QPointer>

#include <gtest/gtest.h>

MessageBoxWatcher::MessageBoxWatcher(std::function<void(QMessageBox&)> onBox, std::chrono::milliseconds watchdog)
    : m_onBox(std::move(onBox))
{
    qApp->installEventFilter(this);
    m_watchdog.setSingleShot(true);
    QObject::connect(&m_watchdog, &QTimer::timeout, [] {
        ADD_FAILURE() << "watchdog: a message box stayed open";
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                Dismiss(*box);
    });
    m_watchdog.start(watchdog);
}

MessageBoxWatcher::~MessageBoxWatcher()
{
    qApp->removeEventFilter(this);
}

// A box without an OK button is closed with result 0, so its event loop ends either way.
void MessageBoxWatcher::Dismiss(QMessageBox& box)
{
    if (QAbstractButton* ok = box.button(QMessageBox::Ok))
        ok->click();
    else
        box.done(0);
}

bool MessageBoxWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show) {
        if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            ++m_seen;
            // The box may be destroyed before the timer fires; the guarded pointer is then null
            // and the callback is skipped.
            QPointer<QMessageBox> guarded(box);
            QTimer::singleShot(0, this, [this, guarded] {
                if (guarded)
                    m_onBox(*guarded);
            });
        }
    }
    return QObject::eventFilter(watched, event);
}
