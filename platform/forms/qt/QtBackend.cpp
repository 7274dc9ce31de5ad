// Qt 6 Widgets backend: what the form library needs of a window system, on QApplication.
//
// Implements: top-level QWidgets at absolute pixel geometry, QPushButtons on them, the event loop
// (a QEventLoop of our own, so Quit before Run is kept), message boxes as application-modal
// QMessageBoxes (the caller blocks until it is dismissed; hand-overs still run meanwhile, the
// program's windows take no input), and the hand-over wake-up as a queued invocation on the
// application object.
// Screen readers find every window and button by its accessible name (the caption) and
// description (the hint); a message box is an alert whose text they read out.
// Sizes are in Qt's device-independent pixels, which Qt scales to each screen by itself.
// Leaves out: keyboard focus order (TabOrder).
#include "forms/qt/QtBackend.h"

#include "forms/qt/IcoImage.h"

#include "forms/Application.h"
#include "rtl/Exception.h"
#include "rtl/Resources.h"
#include "rtl/Synchronize.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFont>
#include <QIcon>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <QWindow>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace forms {
namespace {

QString Text(std::string_view s)
{
    // The program's text is in the system code page.
    return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size()));
}

// What assistive technology reads: the caption names the control (without the '&' that marks
// its keyboard accelerator; "&&" is a literal '&'), the hint describes it.
void ApplyAccessibleText(QWidget& w, const ControlSpec& desc)
{
    std::string name;
    for (size_t i = 0; i < desc.caption.size(); ++i) {
        if (desc.caption[i] == '&' && ++i == desc.caption.size())
            break;
        name += desc.caption[i];
    }
    w.setAccessibleName(Text(name));
    w.setAccessibleDescription(Text(desc.hint));
}

QPalette::ColorRole RoleForSystemColor(int index)
{
    switch (index) {
    case 5: return QPalette::Base;              // clWindow
    case 7: return QPalette::WindowText;        // clMenuText
    case 8: return QPalette::WindowText;        // clWindowText
    case 13: return QPalette::Highlight;        // clHighlight
    case 14: return QPalette::HighlightedText;  // clHighlightText
    case 15: return QPalette::Button;           // clBtnFace
    case 16: return QPalette::Mid;              // clBtnShadow
    case 18: return QPalette::ButtonText;       // clBtnText
    case 20: return QPalette::Light;            // clBtnHighlight
    case 21: return QPalette::Shadow;           // cl3DDkShadow
    case 22: return QPalette::Midlight;         // cl3DLight
    case 23: return QPalette::ToolTipText;      // clInfoText
    case 24: return QPalette::ToolTipBase;      // clInfoBk
    default: return QPalette::Window;
    }
}

QColor ToQColor(TColor color)
{
    if (IsSystemColor(color))
        return QApplication::palette().color(RoleForSystemColor(SystemColorIndex(color)));
    const auto rgb = static_cast<uint32_t>(color);
    return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>((rgb >> 16) & 0xFF));
}

QFont ToQFont(const FontSpec& desc)
{
    QFont font(Text(desc.name));
    // A face this system lacks ("MS Sans Serif") falls back to its sans-serif face.
    font.setStyleHint(QFont::SansSerif);
    // Negative heights are character heights, positive ones cell heights; both are used as the
    // pixel size, which is what a text of that height looks like on screen.
    font.setPixelSize(std::max(1, std::abs(desc.height)));
    font.setBold(desc.style.bold);
    font.setItalic(desc.style.italic);
    font.setUnderline(desc.style.underline);
    font.setStrikeOut(desc.style.strikeOut);
    return font;
}

// A form's window. The user's close request goes to the core, which decides (hide, end the loop).
class FormWindow : public QWidget {
public:
    explicit FormWindow(std::function<void()> onCloseRequest) : m_onCloseRequest(std::move(onCloseRequest)) {}
    QSize outerSize; // the stored Width x Height, frame included

    // Sizes the client area so that the frame plus client is the stored outer size. A window
    // manager reports the frame only after it has taken the window, so this runs again whenever
    // the window moves or is resized, until the frame is known.
    void FitToOuterSize()
    {
        if (m_fitted || !windowHandle())
            return;
        const QMargins frame = windowHandle()->frameMargins();
        if (frame.isNull())
            return;
        m_fitted = true;
        resize(outerSize.width() - frame.left() - frame.right(), outerSize.height() - frame.top() - frame.bottom());
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        if (m_onCloseRequest)
            m_onCloseRequest();
    }
    void moveEvent(QMoveEvent* event) override
    {
        QWidget::moveEvent(event);
        FitToOuterSize();
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        FitToOuterSize();
    }

private:
    std::function<void()> m_onCloseRequest;
    bool m_fitted = false;
};

// A form is a window of its own to assistive technology (a plain top-level QWidget would be
// announced as a pane).
QAccessibleInterface* AccessibleFormWindow(const QString& /*className*/, QObject* object)
{
    if (auto* w = dynamic_cast<FormWindow*>(object))
        return new QAccessibleWidget(w, QAccessible::Window);
    return nullptr;
}

void ApplyWindowSpec(FormWindow& w, const ControlSpec& desc)
{
    w.setObjectName(Text(desc.name));
    w.setWindowTitle(Text(desc.caption));
    ApplyAccessibleText(w, desc);
    QPalette palette = w.palette();
    palette.setColor(QPalette::Window, ToQColor(desc.color));
    palette.setColor(QPalette::WindowText, ToQColor(desc.font.color));
    w.setPalette(palette);
    w.setAutoFillBackground(true);
    w.setFont(ToQFont(desc.font));
    w.outerSize = QSize(desc.width, desc.height);
    w.move(desc.left, desc.top); // a top-level widget's position is that of its frame
    const QMargins frame = w.windowHandle() ? w.windowHandle()->frameMargins() : QMargins();
    w.resize(desc.width - frame.left() - frame.right(), desc.height - frame.top() - frame.bottom());
}

void ApplyButtonSpec(QPushButton& b, const ControlSpec& desc)
{
    b.setObjectName(Text(desc.name));
    b.setText(Text(desc.caption));
    ApplyAccessibleText(b, desc);
    b.setGeometry(desc.left, desc.top, desc.width, desc.height);
    b.setFont(ToQFont(desc.font));
    QPalette palette = b.palette();
    palette.setColor(QPalette::ButtonText, ToQColor(desc.font.color));
    b.setPalette(palette);
    if (!desc.visible)
        b.hide();
    else if (b.parentWidget() && b.parentWidget()->isVisible())
        b.show();
}

// The display the chosen platform plugin needs, checked before Qt would abort for want of it.
void RequireDisplay()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::string name = platform ? platform : "";
    const bool hasX = std::getenv("DISPLAY") && *std::getenv("DISPLAY");
    const bool hasWayland = std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY");
    bool ok = true;
    if (name.empty())
        ok = hasX || hasWayland;
    else if (name.starts_with("xcb"))
        ok = hasX;
    else if (name.starts_with("wayland"))
        ok = hasWayland;
    if (!ok)
        throw Exception("Cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY is set");
}

class QtBackend final : public Backend {
public:
    QtBackend()
    {
        RequireDisplay();
        if (s_alive)
            throw Exception("The Qt backend exists already");
        // Qt wants argc/argv that outlive the QApplication; the program itself reads no argument.
        static char arg0[PATH_MAX] = "plugcheck";
        if (const ssize_t n = readlink("/proc/self/exe", arg0, sizeof arg0 - 1); n > 0)
            arg0[n] = '\0';
        static char* argv[] = {arg0, nullptr};
        static int argc = 1;
        m_app = std::make_unique<QApplication>(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        QAccessible::installFactory(AccessibleFormWindow);
        s_alive = true;
    }

    ~QtBackend() override
    {
        m_app.reset();
        QAccessible::removeFactory(AccessibleFormWindow);
        s_alive = false;
    }

    Handle CreateFormWindow(const ControlSpec& desc, FormEvents events) override
    {
        auto* w = new FormWindow(std::move(events.closeRequest));
        ApplyWindowSpec(*w, desc);
        return reinterpret_cast<Handle>(static_cast<QWidget*>(w));
    }

    // Qt's geometry is in device-independent pixels, 96 to the inch on every screen: Qt scales
    // windows, fonts and boxes to each screen's own scale (and QT_SCALE_FACTOR) and rescales them
    // when a window moves to another screen. The stored layout is used as it is.
    int ScreenPixelsPerInch(Handle) override { return 96; }

    Handle CreateButtonControl(Handle window, const ControlSpec& desc, std::function<void()> onClick) override
    {
        auto* b = new QPushButton(Widget(window));
        QObject::connect(b, &QPushButton::clicked, b, [onClick = std::move(onClick)] { onClick(); });
        ApplyButtonSpec(*b, desc);
        return reinterpret_cast<Handle>(static_cast<QWidget*>(b));
    }

    void UpdateControl(Handle control, const ControlSpec& desc) override
    {
        if (auto* w = dynamic_cast<FormWindow*>(Widget(control)))
            ApplyWindowSpec(*w, desc);
        else if (auto* b = dynamic_cast<QPushButton*>(Widget(control)))
            ApplyButtonSpec(*b, desc);
    }

    void ShowWindowHandle(Handle window, bool visible) override
    {
        auto* w = static_cast<FormWindow*>(Widget(window));
        if (!visible) {
            w->hide();
            return;
        }
        w->show();
        w->FitToOuterSize(); // a window that is already framed; otherwise when the frame comes
        w->raise();
        w->activateWindow();
    }

    void DestroyControl(Handle control) override { delete Widget(control); }

    void ProcessPendingEvents() override { QCoreApplication::processEvents(QEventLoop::AllEvents); }

    void RunLoop() override
    {
        if (m_quit)
            return;
        QEventLoop loop;
        m_loop = &loop;
        loop.exec();
        m_loop = nullptr;
    }

    void Quit() override
    {
        m_quit = true;
        if (m_loop)
            m_loop->quit();
    }

    void ShowMessageBox(std::string_view text, std::string_view title, BoxKind kind) override
    {
        // No parent: Qt centres a parentless dialog on the screen. Application-modal: until it is
        // dismissed no other window of the program takes input or can be closed by the user;
        // exec's loop still runs timers and posted events, and so hand-overs. A button's
        // accessibility action clicks it all the same; the core drops such a press.
        QMessageBox box(kind == BoxKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon, Text(title), Text(text),
                        QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.setWindowModality(Qt::ApplicationModal);
        KeepTitleVisible(box);
        box.exec();
    }

    void WakeMainThread() override
    {
        QMetaObject::invokeMethod(m_app.get(), [] { CheckSynchronize(); }, Qt::QueuedConnection);
    }

    void SetApplicationIcon(std::string_view resourceName) override
    {
        const auto bytes = FindNamedResource(resourceName);
        if (!bytes)
            return;
        const QImage image = ReadIcoImage(*bytes);
        if (!image.isNull()) {
            QApplication::setWindowIcon(QIcon(QPixmap::fromImage(image)));
            return;
        }
        QPixmap pixmap; // an icon of a kind the reader above does not know: Qt's plugin may
        if (pixmap.loadFromData(bytes->data(), static_cast<uint>(bytes->size()), "ICO"))
            QApplication::setWindowIcon(QIcon(pixmap));
    }

private:
    static QWidget* Widget(Handle handle) { return reinterpret_cast<QWidget*>(handle); }

    // A box as narrow as "Plug" would cut its caption to "..."; widen it to show the title in
    // full beside the title bar's buttons, as a system message box does.
    static void KeepTitleVisible(QMessageBox& box)
    {
        constexpr int kTitleBarButtons = 120; // room for the icon and close/minimise buttons
        auto* grid = qobject_cast<QGridLayout*>(box.layout());
        if (!grid)
            return;
        const int needed = QFontMetrics(box.font()).horizontalAdvance(box.windowTitle()) + kTitleBarButtons;
        grid->addItem(new QSpacerItem(needed, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }

    static inline bool s_alive = false; // Qt allows one QApplication at a time
    std::unique_ptr<QApplication> m_app;
    QEventLoop* m_loop = nullptr;
    bool m_quit = false;
};

} // namespace

std::unique_ptr<Backend> CreateQtBackend()
{
    return std::make_unique<QtBackend>();
}

std::unique_ptr<Backend> CreateDefaultBackend()
{
    return CreateQtBackend();
}

} // namespace forms
