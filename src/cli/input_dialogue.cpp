/*
 * Gets an input file accepted on the console or ends the run. Both reading functions make an
 * InputReading and hand it to acceptOrStop, which puts the questions first and looks at the fault
 * afterwards. The variant that takes a path may add a hint to the fault in between.
 */
#include "cli/input_dialogue.h"

#include <algorithm>
#include <filesystem>
#include <ostream>

#include "common/stop.h"

namespace velkonar {

RunInput acceptOrStop(InputReading reading, Console& console) {
    // The questions are asked even when the reading also has a fault, so an answer no ends the run
    // before the fault is shown.
    for (const InputQuestion& question : reading.questions) {
        showLine(console, question.first);
        showLine(console, question.second);
        askToProceed(console);
    }
    if (!reading.fault) return std::move(reading.input);
    const InputFault& fault = *reading.fault;
    for (const InputLine& item : fault.items) {
        switch (item.kind) {
            case InputLine::FreeForm: showFreeForm(console, item.text); break;
            case InputLine::Line: showLine(console, item.text); break;
            case InputLine::Diagnostic:
                if (console.err) *console.err << item.text << '\n';
                break;
        }
    }
    // The stop functions do not come back, so their cases need no break; a missing file leaves the
    // switch and waits for a key.
    switch (fault.stop) {
        case InputStop::DataError: stopOnDataError(console);
        case InputStop::LocusRejected: pauseAndStop(console, kStopPauseSeconds, kExitDataError);
        case InputStop::FileMissing: break;
    }
    waitForKeyAndStop(console, kExitDataError);
}

RunInput readRunParameters(std::istream& file, std::string_view fileName, Console& console) {
    return acceptOrStop(readInputFile(file, fileName), console);
}

RunInput readRunParametersFromPath(const std::string& path, Console& console,
                                   std::string_view shownName) {
    InputReading reading = readInputFileAt(path, shownName);
    // Makes exists report a failed lookup here instead of throwing. The hint is given only when
    // the path is known to be absent, not when the lookup itself failed.
    std::error_code unknown;
    // Whoever has no input file yet is pointed to the command that makes one, right after
    // the line that says it cannot be opened.
    if (reading.fault && reading.fault->stop == InputStop::FileMissing &&
        !std::filesystem::exists(path, unknown) && !unknown) {
        std::vector<InputLine>& items = reading.fault->items;
        const auto diagnostic = std::find_if(items.begin(), items.end(), [](const InputLine& l) {
            return l.kind == InputLine::Diagnostic;
        });
        items.insert(diagnostic == items.end() ? items.end() : diagnostic + 1,
                     {InputLine::Diagnostic,
                      "velkonar: to make an input file from genotype data, run velkonar init "
                      "GENOTYPES (see velkonar init --help)"});
    }
    return acceptOrStop(std::move(reading), console);
}

}  // namespace velkonar
