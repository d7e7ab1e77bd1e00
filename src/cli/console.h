// The console dialogue of a run and every way a run ends. Streams and the processor-time
// clock are injectable so that tests can feed answers and read every line.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace velkonar {

struct Console {
    std::istream* in = nullptr;
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;  // diagnostics only; never part of the dialogue
    // Consumed processor time of the process in seconds; replaced in tests.
    double (*processorSeconds)() = nullptr;
    bool batch = false;      // no key prompt; questions answered by assumeYes
    bool assumeYes = false;  // with batch: every question is answered yes
};

// The process's own console (std::cin, std::cout, std::cerr, std::clock).
Console systemConsole();

// Writes a free-form line: one blank, then the text.
void showFreeForm(Console& console, std::string_view text);
// Writes a formatted line exactly as given.
void showLine(Console& console, std::string_view text);

// Reads one free-form text value: empty lines are skipped, the value is the next token
// (blank- or comma-separated) or a quoted string, cut to maxLength characters. The rest of
// its line is discarded. No value when the input ends first.
std::optional<std::string> readFreeFormText(Console& console, std::size_t maxLength);

// After the caller has shown its question: reads the answer; one beginning with N or n
// shows "Program stopped" and ends the run (pauseAndStop, 2 s). End of input ends the run.
void askToProceed(Console& console);

// The data-error stop: its message, then the key prompt. Exit status kExitDataError.
[[noreturn]] void stopOnDataError(Console& console);

// Three empty lines, the key prompt, one value read (not in batch mode), then the run ends
// with the given status.
[[noreturn]] void waitForKeyAndStop(Console& console, int status);

// The pause of a run stopped by an answer or a rejected locus, so that its message can be
// read before a console window closes.
inline constexpr float kStopPauseSeconds = 2.0f;

// Busy-waits until strictly more than `seconds` of processor time have passed since the
// call, then ends the run with the given status, without a message. In batch mode the run
// ends at once: nobody is reading the console.
[[noreturn]] void pauseAndStop(Console& console, float seconds, int status);

}  // namespace velkonar
