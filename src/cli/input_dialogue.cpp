#include "cli/input_dialogue.h"

#include <ostream>

#include "common/stop.h"

namespace velkonar {

RunInput acceptOrStop(InputReading reading, Console& console) {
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
    return acceptOrStop(readInputFileAt(path, shownName), console);
}

}  // namespace velkonar
