// The baseline for the program's start, close and memory on Linux: the least a Qt 6 window with
// one button can be. Same size, title and button as the program's window, nothing behind it.
#include <QApplication>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Form1");
    window.setGeometry(192, 107, 234, 149);
    QPushButton button("Button1", &window);
    button.setGeometry(104, 72, 113, 41);
    window.show();
    return app.exec();
}
