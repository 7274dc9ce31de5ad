// The entry point of plugcheck-cli, a console program on every platform.
#include "CliProgram.h"
#include "CliReport.h"
#include "OutputChannel.h"
#include "PrintableText.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    try {
        return cli::RunCli(argc, argv, cli::OpenStandardOutput(), std::cerr);
    } catch (const std::exception& e) {
        // Not the check's own failure (that is exit code 2): the program itself could not go on.
        std::cerr << "plugcheck-cli: " << cli::PrintableText(e.what()) << "\n";
    } catch (...) {
        std::cerr << "plugcheck-cli: unexpected failure\n";
    }
    return cli::kExitCouldNotStart;
}
