// The entry point of plugcheck-cli, a console program on every platform.
#include "CliProgram.h"
#include "CliReport.h"
#include "output/ErrorOutput.h"
#include "output/OutputChannel.h"
#include "format/PrintableText.h"
#include "service/WatchService.h"

#include <exception>
#include <memory>
#include <optional>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main(int argc, char** argv)
{
#if defined(__GLIBC__)
    // One heap for the few small allocations of every thread: glibc would otherwise make each
    // thread that allocates its own arena (a 64 MiB reservation, trimmed) as it starts.
    mallopt(M_ARENA_MAX, 1);
#endif
    // Windows: started by the service control manager (--service first), the watch runs as a service.
    if (const std::optional<int> serviceExitCode = cli::RunServiceIfAsked(argc, argv))
        return *serviceExitCode;
    try {
        std::shared_ptr<cli::IOutputChannel> out = cli::OpenStandardOutput(); // first: it readies descriptors 0 to 2
        return cli::RunCli(argc, argv, std::move(out), cli::StandardError());
    } catch (const std::exception& e) {
        // Not the check's own failure (that is exit code 2): the program itself could not go on.
        cli::StandardError() << "plugcheck-cli: " << cli::PrintableText(e.what()) << "\n";
    } catch (...) {
        cli::StandardError() << "plugcheck-cli: unexpected failure\n";
    }
    return cli::kExitCouldNotStart;
}
