// The message table behind the program's events (cli/output/EventMessages.mc), linked into this
// test program as into plugcheck-cli.exe: every event the program reports has its text, and the
// text takes the inserts the program gives, formatted the way Event Viewer formats them.
#include "output/EventLog.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Looks the id up in the message table of the running executable and puts the strings in place of
// the message's inserts. A failed lookup comes back as text with the error number, so that the
// comparison in the test shows it. The strings must be at least as many as the inserts the message
// uses, since the call is not told how many there are.
std::string Formatted(cli::EventId id, const std::vector<std::string>& strings)
{
    // Holds bare pointers into the strings, which therefore have to outlive the call.
    // FORMAT_MESSAGE_ARGUMENT_ARRAY makes the call take such an array instead of a real va_list,
    // hence the cast below.
    std::vector<DWORD_PTR> inserts;
    for (const std::string& s : strings)
        inserts.push_back(reinterpret_cast<DWORD_PTR>(s.c_str()));
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call stores the address of its own buffer here,
    // which is why it gets a pointer to this pointer. The buffer is ours to release with
    // LocalFree.
    char* buffer = nullptr;
    const DWORD size = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY |
                                          FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                      GetModuleHandleA(nullptr), static_cast<DWORD>(id), 0,
                                      reinterpret_cast<char*>(&buffer), 0, reinterpret_cast<va_list*>(inserts.data()));
    if (size == 0)
        return "(no message: error " + std::to_string(GetLastError()) + ")";
    std::string text(buffer, size);
    LocalFree(buffer);
    // Line ends as plain "\n", without the last one.
    std::string plain;
    // For example, "A\r\nB\r\n" becomes "A\nB" after both loops.
    for (char c : text)
        if (c != '\r')
            plain += c;
    while (!plain.empty() && plain.back() == '\n')
        plain.pop_back();
    return plain;
}

TEST(EventMessages, EveryEventHasItsText)
{
    using cli::EventId;
    // WatchUnknown is given an empty second string, and its text is expected to have no
    // performance data line at all.
    const struct {
        EventId id;
        std::vector<std::string> strings;
        const char* text;
    } cases[] = {
        {EventId::WatchOk, {"Plug, echo after 0.4 ms", "'heard'=1;;;0"},
         "Link check OK: Plug, echo after 0.4 ms\nPerformance data: 'heard'=1;;;0"},
        {EventId::WatchWarning, {"No echo within the second", "'heard'=0;;;0"},
         "Link check WARNING: No echo within the second\nPerformance data: 'heard'=0;;;0"},
        {EventId::WatchCritical, {"Socket Error or UnPlug: Error 10051", "'heard'=0;;;0"},
         "Link check CRITICAL: Socket Error or UnPlug: Error 10051\nPerformance data: 'heard'=0;;;0"},
        {EventId::WatchUnknown, {"Could not bind socket.", ""}, "Link check UNKNOWN: Could not bind socket."},
        {EventId::Note, {"cannot create C:\\x: Access is denied."}, "cannot create C:\\x: Access is denied."},
        {EventId::ServiceStarted, {"checks every 30 s, no metrics file"},
         "The plugcheck watch started: checks every 30 s, no metrics file"},
        {EventId::ServiceStopped, {"0"}, "The plugcheck watch stopped with exit code 0."},
        {EventId::ServiceFailed, {"a service runs a watch"}, "The plugcheck watch cannot start: a service runs a watch"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Formatted(c.id, c.strings), c.text) << static_cast<unsigned>(c.id);
}

} // namespace
