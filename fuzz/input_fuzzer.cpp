// libFuzzer target: arbitrary bytes as the input file and as the console answers, through
// the whole reading and checking of the input. Every stop path is caught; anything else
// (a crash, a sanitizer report, an uncaught exception, a hang) is a finding.
//
// The bytes before the first "\n%%\n" are the input file, the bytes after it the console.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "common/stop.h"
#include "cli/console.h"
#include "cli/input_dialogue.h"

namespace {

// Processor time that advances one second per reading, so the timed stops end at once.
double fakeProcessorSeconds() {
    static double now = 0.0;
    now += 1.0;
    return now;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t split = bytes.find("\n%%\n");
    const std::string file(bytes.substr(0, split));
    const std::string answers(split == std::string_view::npos ? std::string_view()
                                                              : bytes.substr(split + 4));
    std::istringstream fileStream(file);
    std::istringstream consoleIn(answers);
    std::ostringstream consoleOut;
    std::ostringstream consoleErr;
    velkonar::Console console;
    console.in = &consoleIn;
    console.out = &consoleOut;
    console.err = &consoleErr;
    console.processorSeconds = &fakeProcessorSeconds;
    try {
        velkonar::RunInput input = velkonar::readRunParameters(fileStream, "VELKONAR.DAT", console);
        // What the reader hands on must be sound for the analyses.
        for (const velkonar::LocusData& locus : input.loci) {
            if (locus.alleleCount != static_cast<int>(locus.frequencies.size())) __builtin_trap();
            // A codominant locus may be left with one allele after zero frequencies are
            // dropped; a dominant one needs both.
            if (locus.alleleCount < (locus.dominance == 1 ? 1 : 2)) __builtin_trap();
        }
    } catch (const velkonar::RunStopped&) {
    }
    return 0;
}
