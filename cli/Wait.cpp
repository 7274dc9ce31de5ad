// --wait: checks over one endpoint until the link answers Plug or the time is up, at most one a
// second, the pump sleeping between them; what it prints is the last check's report.
#include "RunModes.h"

#include "CheckRunner.h"
#include "InterruptWatch.h"

#include <chrono>
#include <string>

namespace cli {

CheckReport CheckUntilPlug(CheckedLinks& links, CheckRunner& runner, double seconds, const InterruptWatch* interrupt,
                           std::string& ranOut)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
    const auto stop = [&] { return interrupt && interrupt->Interrupted(); };
    for (;;) {
        const Clock::time_point next = Clock::now() + std::chrono::seconds(1);
        // Listed anew for every check of a wait: the link waited for may be the one that comes up.
        CheckReport report = links.Run(runner, interrupt != nullptr);
        links.SplitPeers(runner, report);
        if (!interrupt || report.status == CheckStatus::Plug || stop())
            return report;
        if (next >= end) {
            ranOut = "plugcheck-cli: --wait ran out before the link answered Plug\n";
            return report;
        }
        runner.Pump().RunUntil(next, stop);
        if (stop())
            return report;
    }
}

} // namespace cli
