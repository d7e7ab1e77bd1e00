// velkonar: rates genetic marker loci. All the work is in the libraries; this only joins
// the command line, the console and the run.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/run_command.h"
#include "cli/init_command.h"
#include "cli/pairs_command.h"
#include "cli/simulate_command.h"
#include "cli/output_file.h"

int main(int argc, char** argv) {
    using namespace velkonar;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args.front() == "init") {
        installInterruptCleanup();
        return runInit({args.begin() + 1, args.end()}, std::cout, std::cerr);
    }
    if (!args.empty() && args.front() == "pairs") {
        installInterruptCleanup();
        return runPairs({args.begin() + 1, args.end()}, std::cout, std::cerr);
    }
    if (!args.empty() && args.front() == "simulate") {
        installInterruptCleanup();
        return runSimulate({args.begin() + 1, args.end()}, std::cout, std::cerr);
    }
    CommandLine cl = parseCommandLine(args, std::cout, std::cerr);
    if (cl.exitNow) return *cl.exitNow;
    // Progress shows whenever standard error is a terminal; --progress asks for it elsewhere.
    if (isatty(STDERR_FILENO)) cl.options.progress = true;
    installInterruptCleanup();
    Console console = systemConsole();
    console.batch = cl.batch;
    console.assumeYes = cl.assumeYes;
    return runVelkonar(cl.options, console);
}
