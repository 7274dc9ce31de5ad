// The main window inside a lab host, on Qt's offscreen platform: stored layout, the endpoint's
// life, and the check as the user sees it through its message boxes.
#include "Unit1.h"

#include "LabFixture.h"
#include "LinkCheck.h"
#include "MessageBoxWatcher.h"
#include "Program.h"
#include "PumpUntil.h"
#include "forms/Application.h"
#include "rtl/Exception.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The top-level window whose object is called `name`, or nullptr.
QWidget* TopLevel(const char* name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name)
            return w;
    return nullptr;
}

// Clicks a button through the window system, the way a user's click comes in.
void UserClick(const char* windowName, const char* buttonName)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() != windowName)
            continue;
        auto* button = window->findChild<QPushButton*>(buttonName);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, button->mapTo(window, button->rect().center()));
        return;
    }
    ADD_FAILURE() << "no window " << windowName;
}

// Whether a fresh socket can bind 0.0.0.0:port now (it is closed again at once).
bool PortIsFree(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return free;
}

// What the user saw of one message box.
struct SeenBox {
    std::string text;
    std::string title;
    QMessageBox::Icon icon;
    Clock::time_point shownAt;
    bool echoHeard;        // the check state while the box was open
    bool pumpedBefore;     // an event-loop pass had run between the click and the box
};

class MainWindow : public lab::LabFixture {
protected:
    void TearDown() override
    {
        delete Form1; // the window goes before the lab's namespaces do
        Form1 = nullptr;
        LabFixture::TearDown();
    }

    // Makes the window inside host a. Runs on the test's thread, which RunIn has moved there.
    void CreateWindow()
    {
        Application->CreateForm(Form1);
        ASSERT_NE(Form1, nullptr);
    }

    // Presses Button1 as the user would and records every box until the click returns.
    // `pumped` turns true at the first event-loop pass after the press.
    std::vector<SeenBox> Click()
    {
        std::vector<SeenBox> boxes;
        bool pumped = false;
        pumpedAtShow = false;
        QObject scope; // cancels the marker timer if it has not fired when the click returns
        QTimer::singleShot(0, &scope, [&] { pumped = true; });
        MessageBoxWatcher watcher([&](QMessageBox& box) {
            boxes.push_back({box.text().toStdString(), box.windowTitle().toStdString(), box.icon(), Clock::now(),
                             EchoHeard, pumpedAtShow});
            MessageBoxWatcher::Dismiss(box);
        });
        // The watcher acts from a timer inside the box's loop; note at the show itself whether a
        // pass had run.
        ShowSpy spy(&pumped, &pumpedAtShow);
        clickedAt = Clock::now();
        Form1->Button1->Click();
        return boxes;
    }

    // Records, at the moment a message box is shown, whether an event-loop pass had run.
    class ShowSpy : public QObject {
    public:
        ShowSpy(const bool* pumped, bool* pumpedAtShow) : m_pumped(pumped), m_pumpedAtShow(pumpedAtShow)
        {
            qApp->installEventFilter(this);
        }
        ~ShowSpy() override { qApp->removeEventFilter(this); }
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched))
                *m_pumpedAtShow = *m_pumped;
            return false;
        }

    private:
        const bool* m_pumped;
        bool* m_pumpedAtShow;
    };

    static bool CheckStateIsClean()
    {
        return !EchoHeard && std::all_of(std::begin(LocalName), std::end(LocalName), [](char c) { return c == 0; });
    }

    Clock::time_point clickedAt;
    bool pumpedAtShow = false;
};

} // namespace

TEST_F(MainWindow, IsBuiltFromTheStoredLayoutAndListensOnPort4000)
{
    TheLab().RunIn("a", [&] {
        CreateWindow();
        EXPECT_EQ(Form1->Name(), "Form1");
        EXPECT_EQ(Form1->Caption(), "Form1");
        EXPECT_EQ((std::vector<int>{Form1->Left(), Form1->Top(), Form1->Width(), Form1->Height()}),
                  (std::vector<int>{192, 107, 234, 149}));
        ASSERT_NE(Form1->Button1, nullptr);
        EXPECT_EQ(Form1->Button1->Caption(), "Button1");
        EXPECT_EQ((std::vector<int>{Form1->Button1->Left(), Form1->Button1->Top(), Form1->Button1->Width(),
                                    Form1->Button1->Height()}),
                  (std::vector<int>{104, 72, 113, 41}));
        ASSERT_NE(Form1->Beacon1, nullptr);
        // The layout stores port 0; the window listens on 4000 all the same.
        EXPECT_TRUE(Form1->Beacon1->Active());
        EXPECT_EQ(Form1->Beacon1->DefaultPort(), 4000);
        EXPECT_FALSE(PortIsFree(4000));
    });
}

// Run at QT_SCALE_FACTOR 1 and 2 (tests/gui/CMakeLists.txt): Qt scales the window by itself, so
// the stored layout stays in device-independent pixels, and what the window shows at the screen's
// scale holds the whole button, drawn at its place.
TEST_F(MainWindow, HoldsTheWholeButtonAtTheScreensScale)
{
    const char* factor = std::getenv("QT_SCALE_FACTOR");
    const double scale = factor ? std::atof(factor) : 1.0;
    TheLab().RunIn("a", [&] {
        CreateWindow();
        Form1->Show();
        QWidget* window = TopLevel("Form1");
        ASSERT_NE(window, nullptr);
        auto* button = window->findChild<QPushButton*>("Button1");
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(window->devicePixelRatio(), scale) << "QT_SCALE_FACTOR did not take";
        EXPECT_EQ(window->frameGeometry().size(), QSize(234, 149)) << "the layout was scaled a second time";
        EXPECT_EQ(button->geometry(), QRect(104, 72, 113, 41));

        const QImage shown = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(shown.size(), window->size() * scale); // the client area, frame taken off
        const QRect place(qRound(104 * scale), qRound(72 * scale), qRound(113 * scale), qRound(41 * scale));
        EXPECT_TRUE(shown.rect().contains(place)) << "the button is cut off";
        // The button's own picture, at the same scale, is what the window shows at its place
        // (inside its rounded corners, where the window's background shows through).
        const QImage alone = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(alone.size(), place.size());
        const QRect inner = QRect(QPoint(0, 0), place.size()).adjusted(4, 4, -4, -4);
        EXPECT_EQ(shown.copy(inner.translated(place.topLeft())), alone.copy(inner));
    });
}

TEST_F(MainWindow, DestroyingTheWindowFreesThePortWhileTheProcessRuns)
{
    TheLab().RunIn("a", [&] {
        CreateWindow();
        ASSERT_FALSE(PortIsFree(4000));
        delete Form1;
        Form1 = nullptr;
        EXPECT_TRUE(PortIsFree(4000));
    });
}

TEST_F(MainWindow, ClickGivesPlugAfterTheFullSecond)
{
    TheLab().RunIn("a", [&] {
        CreateWindow();
        // Note when the echo is handled, then let the window handle it as always.
        Clock::time_point echoAt{};
        const TUDPReadEvent handler = Form1->Beacon1->OnUDPRead();
        Form1->Beacon1->SetOnUDPRead([&](TObject* sender, TStream* data, TIdSocketHandle* binding) {
            if (echoAt == Clock::time_point{})
                echoAt = Clock::now();
            handler(sender, data, binding);
        });

        const std::vector<SeenBox> boxes = Click();

        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Plug");
        EXPECT_EQ(boxes[0].title, Application->Title());
        EXPECT_EQ(boxes[0].icon, QMessageBox::NoIcon);
        EXPECT_TRUE(boxes[0].echoHeard);
        ASSERT_NE(echoAt, Clock::time_point{}) << "the own echo never reached the handler";
        EXPECT_LT(echoAt, boxes[0].shownAt);
        // Ten passes of 100 ms come first, however early the echo was.
        EXPECT_GE(boxes[0].shownAt - clickedAt, std::chrono::milliseconds(1000));
        EXPECT_TRUE(CheckStateIsClean());
    });
}

TEST_F(MainWindow, UnpluggedShowsTheErrorBeforeAnyWaiting)
{
    TheLab().Unplug("a");
    TheLab().RunIn("a", [&] {
        CreateWindow();
        const std::vector<SeenBox> boxes = Click();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Socket Error or UnPlug");
        EXPECT_EQ(boxes[0].title, Application->Title());
        EXPECT_FALSE(boxes[0].pumpedBefore) << "the box must come before the first pass";
        EXPECT_TRUE(CheckStateIsClean());
        // The endpoint stays up for the next check.
        EXPECT_TRUE(Form1->Beacon1->Active());
    });
}

TEST_F(MainWindow, AScreenReaderUserLearnsWhatItIsForPressesTheButtonAndHearsPlug)
{
    TheLab().RunIn("a", [&] {
        CreateWindow();
        DescribeMainWindow(*Form1);
        Form1->Show();
        QWidget* window = TopLevel("Form1");
        ASSERT_NE(window, nullptr);

        QAccessibleInterface* win = QAccessible::queryAccessibleInterface(window);
        ASSERT_NE(win, nullptr);
        EXPECT_EQ(win->text(QAccessible::Name), "Form1");
        EXPECT_TRUE(win->text(QAccessible::Description).contains("network link"));
        QAccessibleInterface* button = nullptr;
        for (int i = 0; i < win->childCount(); ++i)
            if (win->child(i)->role() == QAccessible::PushButton)
                button = win->child(i);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(QAccessible::Name), "Button1");
        EXPECT_TRUE(button->text(QAccessible::Description).contains("UDP port 4000"));

        // The press comes a moment later (Qt animates it); the check then runs to its verdict.
        QString heard;
        QEventLoop waiting;
        QTimer::singleShot(20000, &waiting, [&] {
            ADD_FAILURE() << "watchdog: no box after the press";
            waiting.quit();
        });
        MessageBoxWatcher watcher([&](QMessageBox& box) {
            heard = QAccessible::queryAccessibleInterface(&box)->text(QAccessible::Value);
            MessageBoxWatcher::Dismiss(box);
            waiting.quit();
        });
        ASSERT_NE(button->actionInterface(), nullptr);
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        waiting.exec();
        EXPECT_EQ(heard, "Plug");
        EXPECT_TRUE(CheckStateIsClean());
    });
}

TEST_F(MainWindow, SecondPressDuringTheWaitGivesOneVerdict)
{
    TheLab().RunIn("a", [&] {
        CreateWindow();
        Form1->Show();
        int presses = 0;
        const TNotifyEvent handler = Form1->Button1->OnClick;
        Form1->Button1->OnClick = [&](TObject* sender) {
            ++presses;
            handler(sender);
        };
        // The second press lands in one of the first check's passes and runs a whole check there.
        // It comes through the window system like a user's: only a box blocks the window's input.
        QTimer::singleShot(150, qApp, [] { UserClick("Form1", "Button1"); });
        const std::vector<SeenBox> boxes = Click();
        EXPECT_EQ(presses, 2) << "the press during the wait started a check of its own";
        ASSERT_EQ(boxes.size(), 1u) << "the nested check gives its verdict; the outer one stays silent";
        EXPECT_EQ(boxes[0].text, "Plug");
        EXPECT_TRUE(CheckStateIsClean());
    });
}

TEST_F(MainWindow, ASecondWindowFailsWithTheBindMessageShownInTheErrorBox)
{
    TheLab().RunIn("a", [&] {
        CreateWindow();
        TForm1* second = nullptr;
        std::string message;
        try {
            Application->CreateForm(second);
            ADD_FAILURE() << "the second window bound the taken port";
        } catch (const Exception& e) {
            message = e.Message();
            std::vector<SeenBox> boxes;
            MessageBoxWatcher watcher([&](QMessageBox& box) {
                boxes.push_back({box.text().toStdString(), box.windowTitle().toStdString(), box.icon(),
                                 Clock::now(), false, false});
                MessageBoxWatcher::Dismiss(box);
            });
            Application->ShowException(e);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "Could not bind socket. Address and port are already in use.");
            EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
            EXPECT_EQ(boxes[0].title, Application->Title());
        }
        EXPECT_EQ(message, "Could not bind socket. Address and port are already in use.");
        EXPECT_EQ(second, nullptr);
        // The first window keeps its port and its main-window place.
        EXPECT_TRUE(Form1->Beacon1->Active());
        EXPECT_EQ(Application->MainForm(), Form1);
    });
}

TEST_F(MainWindow, DestroyingTheWindowFromInsideItsReceiveHandlerNeitherThrowsNorHangs)
{
    TheLab().RunIn("a", [&] {
        CreateWindow();
        bool destroyed = false;
        Form1->Beacon1->SetOnUDPRead([&](TObject*, TStream*, TIdSocketHandle*) {
            delete Form1;
            Form1 = nullptr;
            destroyed = true;
        });
        // One datagram to the window's own port, inside host a.
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(4000);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 1);
        close(fd);

        ASSERT_TRUE(lab::PumpUntil([&] { return destroyed; }, std::chrono::seconds(30)))
            << "the datagram never reached the handler";
        // The listener that ran the handler closes the port as soon as the handler has returned.
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!PortIsFree(4000) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(PortIsFree(4000));
    });
}
