#include "ProgramMain.h"

#include "CliProgram.h"
#include "CliReport.h"
#include "format/PrintableText.h"
#include "output/ErrorOutput.h"
#include "output/OutputChannel.h"
#include "service/WatchService.h"

#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace cli {

int ProgramMain(int argc, const char* const* argv)
{
    // Windows: started by the service control manager (--service first), the watch runs as a service.
    if (const std::optional<int> serviceExitCode = RunServiceIfAsked(argc, argv))
        return *serviceExitCode;
    try {
        std::shared_ptr<IOutputChannel> out = OpenStandardOutput(); // first: it readies descriptors 0 to 2
        return RunCli(argc, argv, std::move(out), StandardError());
    } catch (const std::exception& e) {
        // Not the check's own failure (that is exit code 2): the program itself could not go on.
        StandardError() << "plugcheck-cli: " << PrintableText(e.what()) << "\n";
    } catch (...) {
        StandardError() << "plugcheck-cli: unexpected failure\n";
    }
    return kExitCouldNotStart;
}

} // namespace cli
