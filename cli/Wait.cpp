// --wait: checks over one endpoint until the link answers Plug or the time is up, at most one a
// second, the pump sleeping between them; what it prints is the last check's report.
#include "RunModes.h"

#include "CheckRunner.h"
#include "InterruptWatch.h"

#include <chrono>

namespace cli {

WaitOutcome CheckUntilPlug(CheckedLinks& links, CheckRunner& runner, double seconds, const InterruptWatch& interrupt)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    WaitOutcome outcome;
    for (;;) {
        const Clock::time_point start = Clock::now();
        // Listed anew every time: the link waited for may be the one that comes up.
        outcome.report = links.Run(runner, true);
        links.SplitPeers(runner, outcome.report);
        ++outcome.checks;
        const Clock::time_point next = start + std::chrono::seconds(1);
        if (outcome.report.status == CheckStatus::Plug || interrupt.Interrupted())
            return outcome;
        if (next >= end) {
            outcome.timedOut = true;
            return outcome;
        }
        runner.Pump().RunUntil(next, [&] { return interrupt.Interrupted(); });
        if (interrupt.Interrupted())
            return outcome;
    }
}

} // namespace cli
