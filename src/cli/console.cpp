/*
 * Runs the question-and-answer side of a run over the streams held in a Console. Lines are flushed
 * as they are written, so a question is visible before its answer is awaited. A run is ended by
 * throwing RunStopped with an exit status, not by leaving the process here, so whoever catches it
 * decides what follows.
 */
#include "cli/console.h"

#include <ctime>
#include <iostream>

#include "common/stop.h"

namespace velkonar {
namespace {

double clockSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// The carriage return is included so that lines ending in CR LF leave none in a value.
bool isSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; }

}  // namespace

Console systemConsole() {
    Console c;
    c.in = &std::cin;
    c.out = &std::cout;
    c.err = &std::cerr;
    c.processorSeconds = &clockSeconds;
    return c;
}

void showFreeForm(Console& console, std::string_view text) {
    *console.out << ' ' << text << '\n' << std::flush;
}

void showLine(Console& console, std::string_view text) {
    *console.out << text << '\n' << std::flush;
}

std::optional<std::string> readFreeFormText(Console& console, std::size_t maxLength) {
    std::string line;
    while (std::getline(*console.in, line)) {
        std::size_t pos = 0;
        while (pos < line.size() && isSeparator(line[pos])) ++pos;
        // A line of blanks or commas alone counts as empty too.
        if (pos == line.size()) continue;  // empty lines are skipped
        std::string value;
        if (line[pos] == '"' || line[pos] == '\'') {
            const char quote = line[pos];
            // A missing closing quote takes the rest of the line. The value '' is returned as an
            // empty string, not skipped.
            const std::size_t end = line.find(quote, pos + 1);
            value = line.substr(pos + 1, end == std::string::npos ? std::string::npos
                                                                   : end - pos - 1);
        } else {
            std::size_t end = pos;
            while (end < line.size() && !isSeparator(line[end])) ++end;
            value = line.substr(pos, end - pos);
        }
        if (value.size() > maxLength) value.resize(maxLength);
        return value;
    }
    return std::nullopt;
}

// Returning means yes: any answer not beginning with N or n goes on.
void askToProceed(Console& console) {
    if (console.batch) {
        if (console.assumeYes) return;
        showFreeForm(console, "Program stopped");
        throw RunStopped(kExitRefused);
    }
    const std::optional<std::string> answer = readFreeFormText(console, 263);
    if (!answer) throw RunStopped(kExitRefused);  // nobody left to answer
    // The empty test guards the index, since a quoted answer can be empty.
    if (!answer->empty() && ((*answer)[0] == 'N' || (*answer)[0] == 'n')) {
        showFreeForm(console, "Program stopped");
        pauseAndStop(console, kStopPauseSeconds, kExitRefused);
    }
}

void stopOnDataError(Console& console) {
    showLine(console, "");
    showLine(console, "Errors in DATA. Insufficient/incorrect data or format.");
    showLine(console, "");
    showLine(console, "  Please check DATA and format and then re-run the program");
    waitForKeyAndStop(console, kExitDataError);
}

void waitForKeyAndStop(Console& console, int status) {
    if (!console.batch) {
        showLine(console, "");
        showLine(console, "");
        showLine(console, "");
        showLine(console,
                 "Press any number/letter key and \"enter\" key to STOP the program");
        readFreeFormText(console, 16);  // end of input ends the run just the same
    }
    throw RunStopped(status);
}

void pauseAndStop(Console& console, float seconds, int status) {
    if (!console.batch) {
        const double start = console.processorSeconds();
        // The clock counts processor time, which stands still while a process sleeps, so the wait
        // has to spin.
        while (!(console.processorSeconds() - start > static_cast<double>(seconds))) {
        }
    }
    throw RunStopped(status);
}

}  // namespace velkonar
