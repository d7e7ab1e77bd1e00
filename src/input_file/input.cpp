/*
 * Reads a run's input file in a fixed order of statements, general settings first and then one
 * group per locus, and checks values as they are converted. readInputFileAt() opens the path and
 * hands the stream to readInputFile(), whose steps share one InputReader: the statement position,
 * the file name for messages and the reading being filled. Each statement starts with
 * beginStatement(), after which its values are taken one by one. The first fault is stored in the
 * reading and ends the work through a FaultMet exception, while doubtful but usable input only
 * adds a question and reading goes on.
 */
#include "input_file/input.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "input_file/input_values.h"

namespace velkonar {
namespace {

// Single-precision 0.99 and 1.01, the bounds of an acceptable frequency sum.
constexpr double kLowestFrequencySum = 0.9900000095367432;
constexpr double kHighestFrequencySum = 1.0099999904632568;
constexpr double kSmallestErrorRate = 1e-5;
constexpr double kSmallestFrequency = 1e-20;
// In effect a test for equality: doubles near 0.25 lie about 1e-17 or more apart, so only equal or
// vanishingly small coefficients come this close.
constexpr double kSameCoefficient = 1e-300;
constexpr double kSmallestSmoothPrior = 0.5;
// Decimal coefficients that sum to 1 need not do so in binary.
constexpr double kCoefficientSumSlack = 1e-12;

// Ends the reading at a fault; the fault itself is in the reading.
struct FaultMet {};

struct InputReader {
    StatementReader statements;
    std::string_view fileName;
    InputReading& reading;

    void freeForm(std::string text) { fault().items.push_back({InputLine::FreeForm, std::move(text)}); }
    void line(std::string text) { fault().items.push_back({InputLine::Line, std::move(text)}); }
    void diagnostic(std::string text) {
        fault().items.push_back({InputLine::Diagnostic, std::move(text)});
    }
    // The fault lives in the reading, which outlasts the exception, so FaultMet itself carries
    // nothing. Messages must be added before this call.
    [[noreturn]] void stop(InputStop how) {
        fault().stop = how;
        throw FaultMet{};
    }
    // Creates the fault on first use, so adding a single message already marks the reading as
    // faulty. Callers therefore add messages only on a path that ends in stop().
    InputFault& fault() {
        if (!reading.fault) reading.fault.emplace();
        return *reading.fault;
    }
};

enum class Field { Text, Integer, Real };

// One value as read: its conversion, its spelling and its line.
template <typename T>
struct ValueRead {
    T value{};
    // Kept so that messages show the number as the file spells it, 1.50 rather than 1.5.
    std::string text;
    int lineNumber = 0;
};

// Position of a value within its statement: `index` of `count` (both 1-based).
struct ValuePlace {
    long long index = 1;
    long long count = 1;
};

[[noreturn]] void dataError(InputReader& in, int lineNumber, std::string_view statement,
                            std::string_view what) {
    in.diagnostic(std::string(in.fileName) + " line " + std::to_string(lineNumber) + ": " +
                  std::string(statement) + ": " + std::string(what));
    in.stop(InputStop::DataError);
}

std::string placeSuffix(ValuePlace place) {
    if (place.count == 1) return "";
    return " (value " + std::to_string(place.index) + " of " + std::to_string(place.count) + ")";
}

// With several values the whole statement's need is named, and placeSuffix() tells which value
// failed: "expected 2 real numbers, found end of file (value 2 of 2)".
std::string expectation(Field field, long long count) {
    if (field == Field::Text) return "a text";
    if (count == 1) return field == Field::Integer ? "an integer" : "a real number";
    return std::to_string(count) + (field == Field::Integer ? " integers" : " real numbers");
}

std::string describe(const Token& token) {
    switch (token.status) {
        case TokenStatus::EndOfFile: return "end of file";
        case TokenStatus::ReadError: return "a read error";
        case TokenStatus::NullValue: return "an empty value between commas";
        case TokenStatus::UnterminatedQuote: return "a quoted text without its closing quote";
        case TokenStatus::Value: break;
    }
    return quoteForDiagnostic(token.text);
}

// Serves both a token that holds no value and one whose text does not convert; describe() words
// the first by its status and quotes the second.
[[noreturn]] void unexpected(InputReader& in, const Token& token, std::string_view statement,
                             Field field, ValuePlace place) {
    dataError(in, token.lineNumber, statement,
              "expected " + expectation(field, place.count) + ", found " + describe(token) +
                  placeSuffix(place));
}

// Takes the next value of the statement already begun; it does not call beginStatement(), so the
// caller must have done so. A token returned from here has status Value, and its text still has to
// be converted.
Token valueToken(InputReader& in, std::string_view statement, Field field, ValuePlace place) {
    Token token = nextToken(in.statements, field == Field::Text);
    if (token.status != TokenStatus::Value) unexpected(in, token, statement, field, place);
    return token;
}

ValueRead<double> realAt(InputReader& in, std::string_view statement, ValuePlace place) {
    Token token = valueToken(in, statement, Field::Real, place);
    const RealConversion conversion = toReal(token.text);
    // Tested before the general failure so that a number that is not finite gets a message of its
    // own instead of "expected a real number".
    if (conversion.status == ConversionStatus::NotFinite)
        dataError(in, token.lineNumber, statement,
                  quoteForDiagnostic(token.text) + placeSuffix(place) + " is not a finite number");
    if (conversion.status != ConversionStatus::Ok) unexpected(in, token, statement, Field::Real, place);
    return {conversion.value, std::move(token.text), token.lineNumber};
}

ValueRead<double> readReal(InputReader& in, std::string_view statement) {
    beginStatement(in.statements);
    return realAt(in, statement, {});
}

ValueRead<int> readInteger(InputReader& in, std::string_view statement) {
    beginStatement(in.statements);
    Token token = valueToken(in, statement, Field::Integer, {});
    const IntegerConversion conversion = toInteger(token.text);
    if (conversion.status == ConversionStatus::OutOfRange)
        dataError(in, token.lineNumber, statement,
                  "expected an integer, found " + quoteForDiagnostic(token.text) +
                      ", outside the integer range");
    if (conversion.status != ConversionStatus::Ok) unexpected(in, token, statement, Field::Integer, {});
    return {conversion.value, std::move(token.text), token.lineNumber};
}

// A text value cut to `width` characters or padded with blanks to it.
std::string readText(InputReader& in, std::string_view statement, std::size_t width) {
    beginStatement(in.statements);
    Token token = valueToken(in, statement, Field::Text, {});
    // Looks at the whole text before it is cut, so a control character beyond `width` is refused
    // too. The cast keeps bytes from 0x80 up from turning negative where char is signed, which
    // would make them count as control characters.
    const bool control = std::any_of(token.text.begin(), token.text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == '\x7F';
    });
    if (control)
        dataError(in, token.lineNumber, statement,
                  "expected a text, found " + quoteForDiagnostic(token.text) +
                      " holding control characters");
    // With width 10, a name of 4 characters gains 6 blanks and one of 12 loses its last 2 without
    // a message.
    token.text.resize(width, ' ');
    return token.text;
}

// A lone value reads "1.5 is outside the allowed range [0, 1]"; one of several reads "value 2 of 3
// is 1.5, outside the allowed range [0, 1]".
template <typename T>
[[noreturn]] void outOfRange(InputReader& in, const ValueRead<T>& read, std::string_view statement,
                             std::string_view range, ValuePlace place = {}) {
    const std::string subject = place.count == 1
                                    ? read.text + " is"
                                    : "value " + std::to_string(place.index) + " of " +
                                          std::to_string(place.count) + " is " + read.text + ",";
    dataError(in, read.lineNumber, statement,
              subject + " outside the allowed range " + std::string(range));
}

// The caller works out `inRange`; `range` is only the wording of the message, so a changed limit
// has to be changed in both.
template <typename T>
void requireRange(InputReader& in, const ValueRead<T>& read, std::string_view statement,
                  bool inRange, std::string_view range, ValuePlace place = {}) {
    if (!inRange) outOfRange(in, read, statement, range, place);
}

void requireUnitInterval(InputReader& in, const ValueRead<double>& read,
                         std::string_view statement, ValuePlace place = {}) {
    requireRange(in, read, statement, read.value >= 0.0 && read.value <= 1.0, "[0, 1]", place);
}

std::string numbered(std::string_view what, int number) {
    return std::string(what) + ' ' + std::to_string(number);
}

// ---- statements 2 to 5 ----

DyadType checkDyadAndCount(InputReader& in, const ValueRead<int>& dyad,
                           const ValueRead<int>& count) {
    // The count is checked before the dyad type although it follows it in the file, so when both
    // are wrong only the count is reported.
    if (count.value < 2) {
        in.freeForm("The number of relationships should be greater than 1.");
        outOfRange(in, count, "number of relationships", "2 or more");
    }
    if (dyad.value != 4 && dyad.value != 3 && dyad.value != 2) {
        in.freeForm("Incorrect indicator for DD(4), DH(3) or HH(2) dyads");
        outOfRange(in, dyad, "dyad type", "4 (DD), 3 (DH) or 2 (HH)");
    }
    return static_cast<DyadType>(dyad.value);
}

Relationship readRelationship(InputReader& in, DyadType dyad, int number) {
    const std::string statement = numbered("relationship", number);
    // A DD statement holds two coefficients, the first for ibdCoefficient1 and the second for
    // ibdCoefficient2. DH and HH hold one, stored in ibdCoefficient1 for DH and ibdCoefficient2
    // for HH; the other field keeps its default.
    const long long count = dyad == DyadType::DD ? 2 : 1;
    beginStatement(in.statements);
    const ValueRead<double> first = realAt(in, statement, {1, count});
    requireUnitInterval(in, first, statement, {1, count});
    Relationship relationship;
    if (dyad == DyadType::DH) relationship.ibdCoefficient1 = first.value;
    if (dyad == DyadType::HH) relationship.ibdCoefficient2 = first.value;
    if (dyad == DyadType::DD) {
        const ValueRead<double> second = realAt(in, statement, {2, count});
        requireUnitInterval(in, second, statement, {2, count});
        // Each coefficient can lie in [0, 1] while the pair does not fit: 0.75 and 0.5 sum to
        // 1.25. The fault is placed at the line of the second value.
        if (first.value + second.value > 1.0 + kCoefficientSumSlack)
            dataError(in, second.lineNumber, statement,
                      "coefficients " + first.text + " and " + second.text +
                          " sum to more than 1");
        relationship.ibdCoefficient1 = first.value;
        relationship.ibdCoefficient2 = second.value;
    }
    return relationship;
}

// Compares only the coefficients the dyad type uses, the same ones readRelationship() fills.
bool identical(const Relationship& a, const Relationship& b, DyadType dyad) {
    const bool same1 = std::fabs(a.ibdCoefficient1 - b.ibdCoefficient1) < kSameCoefficient;
    const bool same2 = std::fabs(a.ibdCoefficient2 - b.ibdCoefficient2) < kSameCoefficient;
    if (dyad == DyadType::DD) return same1 && same2;
    return dyad == DyadType::DH ? same1 : same2;
}

void askIfRelationshipsIdentical(InputReading& reading, const RunParameters& run) {
    const std::vector<Relationship>& all = run.relationships;
    // Written as i + 1 < size() because size() - 1 would wrap to a huge number on an empty list.
    // Three relationships are compared as pairs 0-1, 0-2 and 1-2.
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
        for (std::size_t j = i + 1; j < all.size(); ++j) {
            if (!identical(all[i], all[j], run.dyadType)) continue;
            reading.questions.push_back({"At least 2 relationships to be distinguished are identical.",
                                         " Do you want to proceed?(Y/N)"});
            return;  // asked once, whatever other pairs are identical
        }
    }
}

// The parameters in file order; the no-IBD parameter is always last.
void readPrior(InputReader& in, RunParameters& run) {
    // The dyad type decides which fields are filled and in what order. For DD the IBD2 parameter
    // comes before the IBD1 one, the opposite of the coefficients in readRelationship().
    std::vector<double*> targets;
    if (run.dyadType == DyadType::DD) targets = {&run.priorIbd2, &run.priorIbd1, &run.priorNoIbd};
    if (run.dyadType == DyadType::DH) targets = {&run.priorIbd1, &run.priorNoIbd};
    if (run.dyadType == DyadType::HH) targets = {&run.priorIbd2, &run.priorNoIbd};
    const auto count = static_cast<long long>(targets.size());
    beginStatement(in.statements);
    for (long long k = 0; k < count; ++k) {
        const ValuePlace place{k + 1, count};
        const ValueRead<double> value = realAt(in, "prior parameters", place);
        requireRange(in, value, "prior parameters", value.value > 0.0, "above 0", place);
        *targets[static_cast<std::size_t>(k)] = value.value;
    }
    // Parameters not read are 0, so one sum serves every dyad type.
    run.priorSum = run.priorNoIbd + run.priorIbd1 + run.priorIbd2;
}

void askIfPriorTooSteep(InputReading& reading, const RunParameters& run) {
    // Parameters the dyad type does not read are 0 and would count as too steep, so without these
    // two flags every DH or HH run would raise the question. A parameter of exactly 0.5 raises
    // none; 0.4 does.
    const bool usesIbd1 = run.dyadType != DyadType::HH;
    const bool usesIbd2 = run.dyadType != DyadType::DH;
    const bool steep = run.priorNoIbd < kSmallestSmoothPrior ||
                       (usesIbd1 && run.priorIbd1 < kSmallestSmoothPrior) ||
                       (usesIbd2 && run.priorIbd2 < kSmallestSmoothPrior);
    if (!steep) return;
    reading.questions.push_back({"The prior BETA or Dirichlet distribution is too steep that the",
                                 "  integration may fail or be inacurate.  Do you want to proceed?(Y/N)"});
}

// ---- statements 6 to 12 ----

void readTestSettings(InputReader& in, RunParameters& run) {
    const ValueRead<double> level = readReal(in, "significance level");
    requireRange(in, level, "significance level", level.value > 0.0 && level.value < 1.0,
                 "(0, 1)");
    run.significanceLevel = level.value;
    // The tolerance and the table points are kept with their spelling and line because their check
    // depends on the number of loci, which comes later in the file. A fault found then still
    // points at the statement that holds the value.
    const ValueRead<double> tolerance = readReal(in, "bin width tolerance");
    run.binWidthTolerance = tolerance.value;
    const ValueRead<int> points = readInteger(in, "maximum table points");
    run.maxTablePoints = points.value;
    run.simulationReplicates = readInteger(in, "simulation replicates").value;
    run.randomSeed = readInteger(in, "random seed").value;
    const ValueRead<int> loci = readInteger(in, "number of loci");
    requireRange(in, loci, "number of loci", loci.value >= 0, "0 or more");
    run.locusCount = loci.value;
    // The two table settings only matter to the multilocus test.
    if (run.locusCount > 1) {
        requireRange(in, tolerance, "bin width tolerance", tolerance.value > 0.0,
                     "above 0 with more than one locus");
        requireRange(in, points, "maximum table points", points.value >= 1,
                     "1 or more with more than one locus");
    }
    const ValueRead<int> alleles = readInteger(in, "maximum allele count");
    requireRange(in, alleles, "maximum allele count", alleles.value >= 0, "0 or more");
    run.maxAlleleCount = alleles.value;
}

// ---- statement 13 ----

std::string shortest(double value) {
    // to_chars() writes the fewest digits that read back as the same double, so 0.98 shows as
    // 0.98. That takes at most 24 characters for a double, so the buffer always suffices and the
    // error code needs no look.
    std::array<char, 32> buffer{};
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
    return std::string(buffer.data(), end);
}

// Unlike dataError(), this adds two plain lines before the diagnostic and stops with
// LocusRejected. The locus name must have been read already; it is padded to 10 characters, and
// each `message` brings its own leading blank.
[[noreturn]] void rejectLocus(InputReader& in, const LocusData& locus, std::string_view message,
                              int lineNumber, std::string_view statement,
                              std::string_view diagnostic) {
    in.line("Locus " + locus.name + std::string(message));
    in.line("Program stopped!");
    in.diagnostic(std::string(in.fileName) + " line " + std::to_string(lineNumber) + ": " +
                  std::string(statement) + ": " + std::string(diagnostic));
    in.stop(InputStop::LocusRejected);
}

struct FrequenciesRead {
    std::vector<double> values;
    int firstLine = 0;
};

// Reads the n frequencies, each in [0, 1]; the vector grows as values arrive, so a count
// the file cannot back allocates nothing in advance.
FrequenciesRead readFrequencies(InputReader& in, std::string_view statement, int count) {
    FrequenciesRead read;
    beginStatement(in.statements);
    for (int k = 0; k < count; ++k) {
        const ValuePlace place{k + 1, count};
        const ValueRead<double> value = realAt(in, statement, place);
        requireUnitInterval(in, value, statement, place);
        // A wrong sum concerns the statement as a whole, so it is reported where the frequencies
        // begin. The line stays 0 only for a count below 1, which readLocus() has refused by then.
        if (k == 0) read.firstLine = value.lineNumber;
        read.values.push_back(value.value);
    }
    return read;
}

// The full name init notes after a shortened locus name: "locus N: full name NAME, ...",
// NAME running to the first ", " that a digit follows (the counts init writes next).
std::string fullNameNoted(const StatementReader& reader, int number) {
    // substr() throws when it starts beyond the end of the line, hence the test; a position
    // exactly at the end just yields an empty rest.
    if (reader.position > reader.line.size()) return "";
    const std::string_view rest = trimBlanks(std::string_view(reader.line).substr(reader.position));
    const std::string prefix = "locus " + std::to_string(number) + ": full name ";
    // The number is part of the prefix, so a note written for another locus is ignored and the
    // full name stays empty.
    if (!rest.starts_with(prefix)) return "";
    const std::string_view tail = rest.substr(prefix.size());
    // For "ABC, long, 12 alleles" the first ", " is followed by a letter and passed over, the
    // second by a digit, which gives "ABC, long". Without such a place the whole tail is the name.
    for (std::size_t at = tail.find(", "); at != std::string_view::npos; at = tail.find(", ", at + 1))
        if (at + 2 < tail.size() && tail[at + 2] >= '0' && tail[at + 2] <= '9')
            return std::string(tail.substr(0, at));
    return std::string(tail);
}

LocusData readLocus(InputReader& in, int number) {
    const std::string prefix = numbered("locus", number);
    LocusData locus;
    locus.name = readText(in, prefix + " name", 10);
    // Done before the next statement is read, while the reader still holds the line the name came
    // from.
    locus.fullName = fullNameNoted(in.statements, number);
    const ValueRead<int> dominance = readInteger(in, prefix + " dominance");
    requireRange(in, dominance, prefix + " dominance", dominance.value == 1 || dominance.value == 2,
                 "1 (codominant) or 2 (dominant)");
    locus.dominance = dominance.value;
    const ValueRead<double> rate = readReal(in, prefix + " typing error rate");
    requireUnitInterval(in, rate, prefix + " typing error rate");
    // A rate of 0 is valid input but is raised to 1e-5, so the stored rate is never below that.
    locus.errorRate = rate.value < kSmallestErrorRate ? kSmallestErrorRate : rate.value;

    const std::string countStatement = prefix + " allele count";
    const ValueRead<int> count = readInteger(in, countStatement);
    // Both count checks come before the frequencies are read, so a bad count is reported as such
    // and not as a wrong number of values. Zero and negative counts end here too.
    if (count.value < 2)
        rejectLocus(in, locus, " has only ONE allele.", count.lineNumber, countStatement,
                    "an allele count of " + count.text + ", at least 2 needed");
    if (count.value > 2 && locus.dominance == 2)
        rejectLocus(in, locus, " is dominant, but has more than 2 alleles.", count.lineNumber,
                    countStatement, "an allele count of " + count.text + " at a dominant locus, at most 2 allowed");

    const std::string frequencyStatement = prefix + " frequencies";
    FrequenciesRead read = readFrequencies(in, frequencyStatement, count.value);
    const int firstLine = read.firstLine;
    locus.frequencies = std::move(read.values);
    double sum = 0.0;
    for (double f : locus.frequencies) sum += f;
    // Frequencies 0.5, 0.3 and 0.1 sum to 0.9 and are refused; three times 0.333 gives 0.999 and
    // passes. The values are stored as read, not rescaled to sum to 1.
    if (sum < kLowestFrequencySum || sum > kHighestFrequencySum)
        rejectLocus(in, locus, " has allele frequencies that do not sum to 1.", firstLine,
                    frequencyStatement, "the sum " + shortest(sum) + " is outside [0.99, 1.01]");

    // Alleles of practically zero frequency go after the sum check, so alleleCount can be less
    // than the count in the file, and later alleles move down: 0.5, 0, 0.5 leaves 2. A codominant
    // locus given as 1, 0 is kept with a single allele.
    std::erase_if(locus.frequencies, [](double f) { return f < kSmallestFrequency; });
    locus.alleleCount = static_cast<int>(locus.frequencies.size());
    // Every class of a dominant locus needs both alleles.
    if (locus.dominance != 1 && locus.alleleCount < 2)
        rejectLocus(in, locus, " has only ONE allele.", firstLine, frequencyStatement,
                    "one allele left above 1e-20 at a dominant locus, at least 2 needed");
    return locus;
}

}  // namespace

// Gives callers the very test that decides whether readInputFile() asks about identical
// relationships.
bool identicalRelationships(const Relationship& a, const Relationship& b, DyadType dyad) {
    return identical(a, b, dyad);
}

InputReading readInputFile(std::istream& file, std::string_view fileName) {
    InputReading reading;
    InputReader in{StatementReader{}, fileName, reading};
    in.statements.file = &file;
    RunParameters& run = reading.input.parameters;
    // stop() has recorded the fault before it throws, so the handler has nothing left to do. A
    // faulty reading comes back with what was stored up to then, questions included; a locus that
    // failed midway is not in the list.
    try {
        run.outputFileName = readText(in, "results file name", 16);
        const ValueRead<int> dyad = readInteger(in, "dyad type");
        const ValueRead<int> count = readInteger(in, "number of relationships");
        run.dyadType = checkDyadAndCount(in, dyad, count);
        run.relationships.clear();
        for (int r = 0; r < count.value; ++r)
            run.relationships.push_back(readRelationship(in, run.dyadType, r + 1));
        askIfRelationshipsIdentical(reading, run);
        readPrior(in, run);
        askIfPriorTooSteep(reading, run);
        readTestSettings(in, run);
        for (int l = 0; l < run.locusCount; ++l) {
            reading.input.loci.push_back(readLocus(in, l + 1));
            // The count in the file is only a lower limit: 5 there, with loci that keep 4 and 7
            // alleles, ends as 7.
            run.maxAlleleCount = std::max(run.maxAlleleCount, reading.input.loci.back().alleleCount);
        }
    } catch (const FaultMet&) {
    }
    return reading;
}

InputReading readInputFileAt(const std::string& path, std::string_view shownName) {
    std::ifstream file;
    std::error_code ignored;
    int reason = EISDIR;
    // Directories are tested first because opening one for reading can succeed on some systems;
    // `reason` already holds the matching error. With an error code passed, is_directory() returns
    // false for a missing path instead of throwing, and the open then fails with its own reason.
    if (!std::filesystem::is_directory(path, ignored)) {
        // Cleared so that an old error is not taken for this one. If the open fails without
        // setting errno, the reason stays 0 and is left out of the message.
        errno = 0;
        file.open(path, std::ios::binary);
        reason = errno;
    }
    // Diagnostics about the contents name the path; `shownName` appears only in the text for a
    // file that cannot be opened.
    if (file.is_open()) return readInputFile(file, path);
    InputReading reading;
    InputFault& fault = reading.fault.emplace();
    fault.items.push_back({InputLine::Diagnostic,
                           path + ": cannot open the input file" +
                               (reason != 0 ? std::string(" (") + std::strerror(reason) + ")" : "")});
    const std::string name(shownName);
    for (const std::string& line :
         {"Input file \"" + name + "\" does not exist!",
          "  Please create a file with name \"" + name + "\" and input your data",
          std::string("  into it. Please check the data format and input file name and then"),
          std::string("  re-run the program")}) {
        // Each of the four lines is preceded by an empty one, so eight items follow the
        // diagnostic.
        fault.items.push_back({InputLine::Line, ""});
        fault.items.push_back({InputLine::Line, line});
    }
    // Used for every failure to open, a directory or a refused permission included; only the
    // diagnostic tells them apart.
    fault.stop = InputStop::FileMissing;
    return reading;
}

}  // namespace velkonar
