#pragma once
// What a link check needs of the world around it. The window supplies the real ones; the tests
// supply fakes that record the order of calls.
#include <cstdint>
#include <functional>
#include <string>

// The computer's name, with the contract of os::GetComputerNameA.
class INameSource {
public:
    virtual ~INameSource() = default;
    virtual bool GetComputerName(char* buffer, uint32_t* size) = 0;
};

// The UDP endpoint's broadcast-send: `text` as one datagram to 255.255.255.255:port from the
// endpoint's own socket. Raises an Exception (or a subclass) when it cannot send.
class IProbeSender {
public:
    virtual ~IProbeSender() = default;
    virtual void Broadcast(const std::string& text, uint16_t port) = 0;
};

// The UI thread's event loop, seen from inside a handler.
class IEventPump {
public:
    virtual ~IEventPump() = default;
    virtual void Sleep(uint32_t milliseconds) = 0;
    // Handles every event waiting for the UI thread (input, painting, queued hand-overs), then returns.
    virtual void ProcessMessages() = 0;
    // For a check that ends at the echo: waits at most `milliseconds`, handling events as they
    // arrive, and returns as soon as `done()` holds after handling some. The default is one pass of
    // the window's check: sleep the whole time, then process events once.
    virtual void ProcessMessagesFor(uint32_t milliseconds, const std::function<bool()>& done)
    {
        (void)done;
        Sleep(milliseconds);
        ProcessMessages();
    }
};

// A modal message box with one OK button; returns when the user dismisses it.
class IMessageBox {
public:
    virtual ~IMessageBox() = default;
    virtual void Show(const std::string& text) = 0;
};
