#include "LinkCheck.h"

#include "rtl/Exception.h"

#include <cstring>

namespace {

// Clears the check state on every way out of a check, including exceptions that pass through.
struct CheckCleanup {
    CheckCleanup() = default;
    CheckCleanup(const CheckCleanup&) = delete;
    CheckCleanup& operator=(const CheckCleanup&) = delete;
    ~CheckCleanup()
    {
        EchoHeard = false;
        // The whole buffer, not just the name's length: a failed name query may leave bytes
        // behind without saying how many, and the state between checks must be all zero.
        std::memset(LocalName, 0, sizeof LocalName);
    }
};

} // namespace

CheckResult RunLinkCheck(INameSource& names, IProbeSender& sender, IEventPump& pump, IMessageBox& messages,
                         const CheckOptions& options)
{
    CheckResult result;
    uint32_t capacity = kNameCapacity;
    CheckCleanup cleanup;

    // A failed query leaves the name empty; the check still sends (an empty datagram) and so
    // still reports a send failure, but no echo can count.
    names.GetComputerName(LocalName, &capacity);
    LocalName[kNameCapacity - 1] = '\0';

    try {
        sender.Broadcast(LocalName, kProbePort);
        // Always the full second: the verdict does not come early even when the echo does.
        for (int pass = 0; pass < kWaitPasses; ++pass) {
            if (options.returnOnEcho) {
                pump.ProcessMessagesFor(kPassMilliseconds, [] { return EchoHeard; });
                if (EchoHeard)
                    break;
            } else {
                pump.Sleep(kPassMilliseconds);
                pump.ProcessMessages();
            }
        }
        if (EchoHeard) {
            result.verdict = CheckVerdict::Plug;
            messages.Show(kPlugText);
        }
    } catch (const Exception& e) {
        result = {CheckVerdict::Failed, e.Message()};
        messages.Show(kNoLinkText);
    }
    return result;
}
