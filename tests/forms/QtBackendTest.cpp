// The Qt backend on Qt's offscreen platform: real widgets, no screen.
#include "forms/qt/QtBackend.h"

#include "FixtureForms.h"
#include "MessageBoxWatcher.h"
#include "forms/Application.h"
#include "rtl/Exception.h"
#include "rtl/Synchronize.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

QWidget* TopLevel(const char* name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name)
            return w;
    return nullptr;
}

// Clicks `button` through the window system, the way a user's click comes in: it reaches the
// button only when no modal window blocks the button's window.
void UserClick(QPushButton* button)
{
    QWidget* window = button->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, button->mapTo(window, button->rect().center()));
}

// A screen reader's "press": the button's accessibility action, as an AT-SPI client calls it. Qt
// may animate the press and click only when the button comes up again, from a timer; this waits
// until it has come up, so that whatever the press does has been done.
void AccessiblePress(QPushButton* button)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(accessible, nullptr);
    ASSERT_NE(accessible->actionInterface(), nullptr);
    QSignalSpy released(button, &QAbstractButton::released);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(released.count() > 0 || released.wait(10000)) << "watchdog: the pressed button never came up";
}

// The first accessible child of `parent` with the given role (and name, when given), as a screen
// reader walks the tree.
QAccessibleInterface* AccessibleChild(QAccessibleInterface* parent, QAccessible::Role role, const QString& name = {})
{
    for (int i = 0; i < parent->childCount(); ++i) {
        QAccessibleInterface* child = parent->child(i);
        if (child && child->role() == role && (name.isEmpty() || child->text(QAccessible::Name) == name))
            return child;
    }
    return nullptr;
}

class QtBackendTest : public testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<fixture::TForm1>(nullptr);
        form->Show();
        window = TopLevel("Form1");
        ASSERT_NE(window, nullptr);
        button = window->findChild<QPushButton*>("Button1");
        ASSERT_NE(button, nullptr);
    }
    void TearDown() override { form.reset(); }

    std::unique_ptr<fixture::TForm1> form;
    QWidget* window = nullptr;
    QPushButton* button = nullptr;
};

} // namespace

TEST_F(QtBackendTest, TheFormIsAWindowAtTheStoredGeometryWithItsButton)
{
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->frameGeometry(), QRect(192, 107, 234, 149));
    EXPECT_EQ(window->windowTitle(), "Form1");
    EXPECT_EQ(window->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button))
        << "clBtnFace is the desktop's button face";
    EXPECT_EQ(window->font().pixelSize(), 11);
    EXPECT_EQ(window->font().styleHint(), QFont::SansSerif);

    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->geometry(), QRect(104, 72, 113, 41));
    EXPECT_EQ(button->text(), "Button1");
    EXPECT_EQ(button->font().pixelSize(), 11);
}

TEST_F(QtBackendTest, AClickRunsOnClickWithTheButtonAsSender)
{
    UserClick(button);
    EXPECT_EQ(form->clickSenders, (std::vector<TObject*>{form->Button1}));
}

TEST_F(QtBackendTest, CaptionChangesReachTheWidgets)
{
    form->Button1->SetCaption("Again");
    form->SetCaption("Changed");
    EXPECT_EQ(button->text(), "Again");
    EXPECT_EQ(window->windowTitle(), "Changed");
}

TEST_F(QtBackendTest, ScreenReadersFindTheWindowAndButtonByCaptionAndHintAndCanPressIt)
{
    form->SetHint("Checks the link");
    form->Button1->SetHint("Runs one check");

    QAccessibleInterface* win = QAccessible::queryAccessibleInterface(window);
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(win->role(), QAccessible::Window);
    EXPECT_EQ(win->text(QAccessible::Name), "Form1");
    EXPECT_EQ(win->text(QAccessible::Description), "Checks the link");

    QAccessibleInterface* pushButton = AccessibleChild(win, QAccessible::PushButton);
    ASSERT_NE(pushButton, nullptr) << "the button is in the window's accessible tree";
    EXPECT_EQ(pushButton->object(), button);
    EXPECT_EQ(pushButton->text(QAccessible::Name), "Button1");
    EXPECT_EQ(pushButton->text(QAccessible::Description), "Runs one check");

    // The name is the caption as read, without accelerator marks, and follows its changes.
    form->Button1->SetCaption("&Check && go");
    form->SetCaption("Renamed");
    EXPECT_EQ(pushButton->text(QAccessible::Name), "Check & go");
    EXPECT_EQ(win->text(QAccessible::Name), "Renamed");

    // A screen reader's "press" reaches OnClick as a click does (Qt animates it first).
    QAccessibleActionInterface* actions = pushButton->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->clickSenders.empty(); }, 10000)) << "no click";
    EXPECT_EQ(form->clickSenders, (std::vector<TObject*>{form->Button1}));
}

TEST_F(QtBackendTest, AScreenReaderReadsAMessageBoxAsAnAlertWithItsText)
{
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString value;
    bool label = false;
    MessageBoxWatcher watcher([&](QMessageBox& box) {
        QAccessibleInterface* alert = QAccessible::queryAccessibleInterface(&box);
        ASSERT_NE(alert, nullptr);
        role = alert->role();
        name = alert->text(QAccessible::Name);
        value = alert->text(QAccessible::Value);
        label = AccessibleChild(alert, QAccessible::StaticText, "Plug") != nullptr;
        MessageBoxWatcher::Dismiss(box);
    });
    Application->ShowMessage("Plug");
    ASSERT_EQ(watcher.Seen(), 1);
    EXPECT_EQ(role, QAccessible::AlertMessage) << "screen readers read an alert out when it appears";
    EXPECT_EQ(name.toStdString(), Application->Title());
    EXPECT_EQ(value, "Plug");
    EXPECT_TRUE(label) << "the box's text is in its accessible tree";
}

TEST_F(QtBackendTest, AMessageBoxIsPlainCentredTitledAndHandOversRunWhileItIsOpen)
{
    std::vector<std::string> events;
    std::thread worker;
    form->onClick = [&] {
        events.push_back("click");
        Application->ShowMessage("Plug");
        events.push_back("box returned");
    };
    MessageBoxWatcher watcher([&](QMessageBox& box) {
        events.push_back("box shown");
        EXPECT_EQ(box.text(), "Plug");
        EXPECT_EQ(box.windowTitle().toStdString(), Application->Title());
        EXPECT_EQ(box.icon(), QMessageBox::NoIcon);
        EXPECT_EQ(box.buttons().size(), 1);
        const QRect screen = box.screen()->availableGeometry();
        EXPECT_LE((box.frameGeometry().center() - screen.center()).manhattanLength(), 4)
            << "the box is centred on the screen";
        // A worker hands a call over; it can only run while this box is open, and it closes the box.
        QPointer<QMessageBox> guarded(&box);
        worker = std::thread([&events, guarded] {
            Synchronize([&events, guarded] {
                events.push_back("hand-over");
                if (guarded)
                    MessageBoxWatcher::Dismiss(*guarded);
            });
        });
    });

    UserClick(button);
    if (worker.joinable())
        worker.join();
    EXPECT_EQ(events, (std::vector<std::string>{"click", "box shown", "hand-over", "box returned"}));
}

// Both boxes of the program: the verdict box and the error box.
const std::vector<std::pair<const char*, std::function<void()>>> kBoxes = {
    {"verdict box", [] { Application->ShowMessage("Plug"); }},
    {"error box", [] { Application->ShowException(Exception("Could not bind socket")); }},
};

// The ways a press reaches Button1: the window system's input, which the box's modality blocks,
// and the accessibility action, which reaches the button directly.
const std::vector<std::pair<const char*, void (*)(QPushButton*)>> kPresses = {
    {"mouse click", UserClick},
    {"accessibility action", AccessiblePress},
};

TEST_F(QtBackendTest, WhileABoxIsOpenNoPressReachesOnClick)
{
    for (const auto& [kind, show] : kBoxes) {
        for (const auto& [path, press] : kPresses) {
            SCOPED_TRACE(std::string(kind) + ", " + path);
            form->clickSenders.clear();
            bool blockedWhileOpen = false;
            MessageBoxWatcher watcher([&, press = press](QMessageBox& box) {
                EXPECT_EQ(QApplication::activeModalWidget(), &box);
                press(button); // the user presses Button1 again
                blockedWhileOpen = form->clickSenders.empty();
                const QRect screen = box.screen()->availableGeometry();
                EXPECT_LE((box.frameGeometry().center() - screen.center()).manhattanLength(), 4)
                    << "the box stays centred on the screen";
                MessageBoxWatcher::Dismiss(box);
            });
            show();
            EXPECT_EQ(watcher.Seen(), 1);
            EXPECT_TRUE(blockedWhileOpen) << "the press reached OnClick while the box was open";
            // Once the box is gone, the same press reaches the button again.
            form->clickSenders.clear();
            press(button);
            EXPECT_EQ(form->clickSenders.size(), 1u);
        }
    }
}

TEST_F(QtBackendTest, TheErrorBoxHasTheErrorIconAndTheTitle)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    QString title;
    MessageBoxWatcher watcher([&](QMessageBox& box) {
        icon = box.icon();
        text = box.text();
        title = box.windowTitle();
        MessageBoxWatcher::Dismiss(box);
    });
    Application->ShowException(Exception("Could not bind socket. Address and port are already in use"));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(text, "Could not bind socket. Address and port are already in use.");
    EXPECT_EQ(title.toStdString(), Application->Title());
    EXPECT_EQ(watcher.Seen(), 1);
}

TEST(QtApplication, TheWindowIconComesFromMainIcon)
{
    const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(32, 32))) << "sizes: " << sizes.size();
}

TEST(QtApplication, RunReturnsWhenTheMainWindowIsClosed)
{
    Application->CreateForm(fixture::Form1);
    ASSERT_EQ(Application->MainForm(), fixture::Form1);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        ADD_FAILURE() << "watchdog: Run did not return";
        Application->Terminate();
    });
    watchdog.start(30000);
    QTimer::singleShot(0, [] {
        QWidget* window = TopLevel("Form1");
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible()) << "Run shows the main form";
        window->close(); // the title bar's close button
    });
    Application->Run();
    EXPECT_TRUE(Application->Terminated());
    delete fixture::Form1;
    fixture::Form1 = nullptr;
    EXPECT_EQ(TopLevel("Form1"), nullptr) << "the window goes with the form";
}

TEST(QtApplication, NoDisplayIsAnExceptionNotAnAbort)
{
    // The offscreen platform needs none; the check is for the default X11/Wayland choice.
    const std::string platform = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    const std::string savedDisplay = display ? display : "";
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("DISPLAY");
    // Application already holds the one QApplication; a second backend would be refused anyway,
    // so this only proves the display check comes first.
    try {
        forms::CreateQtBackend();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("display"), std::string::npos) << e.Message();
    }
    setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    if (display)
        setenv("DISPLAY", savedDisplay.c_str(), 1);
}
