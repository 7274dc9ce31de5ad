// The middle baseline for the program's start, close and memory on Linux: the bare Qt window
// plus what plugcheck adds beneath its form, a UDP socket bound to port 4000 and a thread that
// waits on it (and on a pipe that ends it), without plugcheck's form library, layout or check.
// Run it only inside a lab host: it binds port 4000.
#include <QApplication>
#include <QPushButton>
#include <QWidget>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(4000);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    int wake[2];
    if (udp < 0 || bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        pipe2(wake, O_CLOEXEC) != 0) {
        std::perror("middle_qt_window: socket");
        return 1;
    }
    std::thread listener([&] {
        char buffer[8192];
        for (;;) {
            pollfd fds[2] = {{udp, POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 || fds[1].revents != 0)
                return;
            if (fds[0].revents != 0)
                recv(udp, buffer, sizeof buffer, MSG_DONTWAIT);
        }
    });
    QWidget window;
    window.setWindowTitle("Form1");
    window.setGeometry(192, 107, 234, 149);
    QPushButton button("Button1", &window);
    button.setGeometry(104, 72, 113, 41);
    window.show();
    const int result = app.exec();
    // End the thread before the socket it waits on is closed.
    (void)!write(wake[1], "x", 1);
    listener.join();
    close(udp);
    close(wake[0]);
    close(wake[1]);
    return result;
}
