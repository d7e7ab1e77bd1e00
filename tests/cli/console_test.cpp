/*
 * Checks the console dialogue in memory: answers come from a string, output goes to string
 * streams, and processor time comes from a counter, so pauses pass without real waiting. Each test
 * builds a FakeConsole, hands its console to the functions under test, and then checks what was
 * printed, what input is left unread or how often the clock was read. Functions that end the run
 * do so by throwing RunStopped, which stopStatus turns into a number. The reading count is shared
 * by all tests and set back to zero by each FakeConsole, so it must be checked before the next one
 * is built.
 */
#include "cli/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "common/stop.h"

namespace velkonar {
namespace {

// A processor clock that advances a quarter second at every reading.
int clockReads = 0;
// The post-increment makes the first reading 0, so after n calls the last value was 0.25 * (n -
// 1). Quarters are exact in binary, so comparing them with whole seconds involves no rounding.
double quarterSecondClock() { return 0.25 * clockReads++; }

// The console points at the streams of this same object, so build it in place: a moved copy would
// still point at the old streams.
struct FakeConsole {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    Console console;

    explicit FakeConsole(const std::string& answers, bool batch = false, bool assumeYes = false)
        : in(answers) {
        console.in = &in;
        console.out = &out;
        console.err = &err;
        console.processorSeconds = &quarterSecondClock;
        console.batch = batch;
        console.assumeYes = assumeYes;
        clockReads = 0;
    }
    // Reads up to a null character, which these inputs do not contain, so it returns everything
    // unread, line ends included. It consumes that input, and a second call returns an empty
    // string.
    std::string rest() {
        std::string left;
        std::getline(in, left, '\0');
        return left;
    }
};

// Runs `action`; returns the exit status it stopped with, or -1 when it returned.
int stopStatus(const std::function<void()>& action) {
    try {
        action();
    } catch (const RunStopped& stop) {
        return stop.exitStatus;
    }
    return -1;
}

const std::string kKeyPrompt =
    "\n\n\nPress any number/letter key and \"enter\" key to STOP the program\n";

TEST(ConsoleLines, FreeFormLinesStartWithOneBlankFormattedLinesDoNot) {
    FakeConsole fake("");
    showFreeForm(fake.console, "Program stopped");
    showLine(fake.console, "Program stopped!");
    showLine(fake.console, "");
    EXPECT_EQ(fake.out.str(), " Program stopped\nProgram stopped!\n\n");
}

TEST(ReadFreeFormText, SkipsEmptyLinesCutsAndConsumesTheValueLine) {
    struct Case {
        std::string input;
        std::size_t maxLength;
        std::string value;
        std::string rest;
    };
    // The second case passes over an empty line, a blank one and one holding a lone comma before
    // it takes "value". The third cuts 26 letters to 16 and leaves nothing, so the letters cut off
    // go with their line.
    const Case cases[] = {
        {"abc def\nnext\n", 16, "abc", "next\n"},
        {"\n   \n , \nvalue\nnext\n", 16, "value", "next\n"},
        {"abcdefghijklmnopqrstuvwxyz\n", 16, "abcdefghijklmnop", ""},
        {"  'two words' tail\nnext\n", 16, "two words", "next\n"},
        {"\"unclosed quote\n", 16, "unclosed quote", ""},
        {"Yes,no\n", 263, "Yes", ""},
        {"\tx\r\n", 16, "x", ""},
    };
    for (const Case& c : cases) {
        FakeConsole fake(c.input);
        const std::optional<std::string> value = readFreeFormText(fake.console, c.maxLength);
        ASSERT_TRUE(value.has_value()) << "input: " << c.input;
        EXPECT_EQ(*value, c.value) << "input: " << c.input;
        EXPECT_EQ(fake.rest(), c.rest) << "input: " << c.input;
    }
    FakeConsole empty("\n  \n");
    EXPECT_FALSE(readFreeFormText(empty.console, 16).has_value());
}

TEST(AskToProceed, OnlyAnAnswerStartingWithNStopsAfterTwoProcessorSeconds) {
    struct Case {
        std::string answers;
        bool stops;
    };
    // The first letter of the value decides, in either case: "maybe" goes on, "nope" stops, and
    // quotes or a leading comma are passed over first.
    const Case cases[] = {
        {"y\n", false},       {"Yes\n", false},   {"maybe\n", false}, {"\n\n  Y\n", false},
        {"'yes no'\n", false}, {"n\n", true},     {"No\n", true},     {"\n \nnope\n", true},
        {"'No way'\n", true},  {" ,N\n", true},
    };
    for (const Case& c : cases) {
        FakeConsole fake(c.answers);
        const int status = stopStatus([&] { askToProceed(fake.console); });
        if (c.stops) {
            EXPECT_EQ(status, kExitRefused) << "answer: " << c.answers;
            EXPECT_EQ(fake.out.str(), " Program stopped\n") << "answer: " << c.answers;
            // 0, 0.25, ..., 2.25: the first reading more than 2 s after the start is the 10th.
            EXPECT_EQ(clockReads, 10) << "answer: " << c.answers;
        } else {
            EXPECT_EQ(status, -1) << "answer: " << c.answers;
            EXPECT_EQ(fake.out.str(), "") << "answer: " << c.answers;
            EXPECT_EQ(clockReads, 0) << "answer: " << c.answers;
        }
    }
}

TEST(AskToProceed, ReadsOneAnswerPerQuestionAndDropsTheRestOfItsLine) {
    FakeConsole fake("y n\nn\n");
    EXPECT_EQ(stopStatus([&] { askToProceed(fake.console); }), -1);
    EXPECT_EQ(stopStatus([&] { askToProceed(fake.console); }), kExitRefused);
}

TEST(AskToProceed, EndOfInputEndsTheRunWithNonZeroStatus) {
    FakeConsole fake("\n\n");
    const int status = stopStatus([&] { askToProceed(fake.console); });
    EXPECT_NE(status, -1);
    EXPECT_NE(status, kExitSuccess);
}

TEST(PauseAndStop, WaitsStrictlyMoreThanTheSecondsOfProcessorTime) {
    struct Case {
        float seconds;
        int reads;  // the start reading, then until the difference exceeds `seconds`
    };
    // For 0.3 the readings are 0, 0.25 and 0.5, the first above 0.3, hence 3. For 1.0 the reading
    // 1.0 itself is not enough, and 1.25 is the sixth.
    for (const Case c : {Case{2.0f, 10}, Case{1.0f, 6}, Case{0.3f, 3}, Case{0.0f, 2}}) {
        FakeConsole fake("");
        EXPECT_EQ(stopStatus([&] { pauseAndStop(fake.console, c.seconds, kExitNumericFailure); }),
                  kExitNumericFailure);
        EXPECT_EQ(clockReads, c.reads) << "seconds " << c.seconds;
        EXPECT_EQ(fake.out.str(), "");
    }
}

TEST(WaitForKeyAndStop, ShowsThePromptReadsOneValueAndStopsWithTheStatus) {
    FakeConsole fake("\n\nq extra\nnext\n");
    EXPECT_EQ(stopStatus([&] { waitForKeyAndStop(fake.console, kExitSuccess); }), kExitSuccess);
    EXPECT_EQ(fake.out.str(), kKeyPrompt);
    EXPECT_EQ(fake.rest(), "next\n");

    FakeConsole ended("");
    EXPECT_EQ(stopStatus([&] { waitForKeyAndStop(ended.console, kExitOutputError); }),
              kExitOutputError);
    EXPECT_EQ(ended.out.str(), kKeyPrompt);
}

TEST(StopOnDataError, ShowsTheDataMessageThenTheKeyPrompt) {
    FakeConsole fake("x\n");
    EXPECT_EQ(stopStatus([&] { stopOnDataError(fake.console); }), kExitDataError);
    EXPECT_EQ(fake.out.str(),
              "\nErrors in DATA. Insufficient/incorrect data or format.\n\n"
              "  Please check DATA and format and then re-run the program\n" +
                  kKeyPrompt);
    EXPECT_EQ(fake.rest(), "");
}

TEST(BatchConsole, NeverReadsNorWaitsAndAnswersQuestionsOnlyWithAssumeYes) {
    {
        // Batch mode refuses although a "y" is waiting, and leaves it unread.
        FakeConsole fake("y\n", true, false);
        EXPECT_EQ(stopStatus([&] { askToProceed(fake.console); }), kExitRefused);
        EXPECT_EQ(fake.out.str(), " Program stopped\n");
        EXPECT_EQ(fake.rest(), "y\n");
    }
    {
        FakeConsole fake("n\n", true, true);
        EXPECT_EQ(stopStatus([&] { askToProceed(fake.console); }), -1);
        EXPECT_EQ(fake.out.str(), "");
        EXPECT_EQ(fake.rest(), "n\n");
    }
    {
        FakeConsole fake("q\n", true, false);
        EXPECT_EQ(stopStatus([&] { waitForKeyAndStop(fake.console, kExitSuccess); }), kExitSuccess);
        EXPECT_EQ(fake.out.str(), "");
        EXPECT_EQ(fake.rest(), "q\n");
        EXPECT_EQ(stopStatus([&] { pauseAndStop(fake.console, 2.0f, kExitDataError); }),
                  kExitDataError);
        // Still zero after a two-second pause was asked for: in batch mode the clock is not even
        // read.
        EXPECT_EQ(clockReads, 0);
    }
}

}  // namespace
}  // namespace velkonar
