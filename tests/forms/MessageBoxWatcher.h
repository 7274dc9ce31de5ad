#pragma once
// For GUI tests: finds the message boxes the program opens and plays the user on them.
//
//   MessageBoxWatcher watcher([&](QMessageBox& box) {
//       EXPECT_EQ(box.text(), "Plug");
//       MessageBoxWatcher::Dismiss(box);
//   });
//
// `onBox` runs once per box, from a zero timer after the box is shown (so inside the box's own
// event loop, not inside its show event). The watchdog fails the test and dismisses every box
// still open after `watchdog`, so a test that waits on a box cannot hang.
#include <QMessageBox>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

class MessageBoxWatcher : public QObject {
public:
    explicit MessageBoxWatcher(std::function<void(QMessageBox&)> onBox,
                               std::chrono::milliseconds watchdog = std::chrono::seconds(30));
    ~MessageBoxWatcher() override;

    // Presses the box's OK button, as the user would.
    static void Dismiss(QMessageBox& box);
    int Seen() const { return m_seen; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(QMessageBox&)> m_onBox;
    QTimer m_watchdog;
    int m_seen = 0;
};
