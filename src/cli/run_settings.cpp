/*
 * Turns option text into checked run parameters, throwing OptionError with the option's name at
 * the first value that cannot be used. The dyad type is settled first, because it selects the
 * default relationships, how the list is parsed and how many prior values are expected. Error
 * rates are kept apart from the run: a number covers the loci alike, other text is opened as a
 * file whose rates are looked up by locus name later, so a missing locus shows up only at that
 * lookup.
 */
#include "cli/run_settings.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "common/number_text.h"
#include "genetics/relationship_names.h"
#include "genotypes/genotype_data.h"
#include "genotypes/text_lines.h"
#include "input_file/input.h"

namespace velkonar {
namespace {

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Checks only that the text converts. Ranges are left to the caller because they differ: a prior
// may exceed 1, a significance level may not.
double realOption(const std::string& text, const char* option) {
    const RealConversion r = toReal(text);
    if (r.status != ConversionStatus::Ok)
        throw OptionError(std::string(option) + ": \"" + text + "\" is not a number");
    return r.value;
}

// Both ends count as rates; NaN fails the comparisons and is refused.
bool isRate(double value) { return value >= 0.0 && value <= 1.0; }

}  // namespace

void applyPrior(RunParameters& run, const std::string& text) {
    // The dyad type also fixes what a position means: the second value is the IBD1 weight for DD
    // but the no-IBD weight for DH and HH.
    const std::size_t count = run.dyadType == DyadType::DD ? 3 : 2;
    std::vector<double> values(count, 1.0);
    if (!text.empty()) {
        // splitList keeps empty items, so "1,1," is three items and is refused for DH and HH,
        // which take two.
        const std::vector<std::string> items = splitList(text, ",:");
        if (items.size() != count)
            throw OptionError("--prior: " + std::to_string(count) + " values are needed for " +
                              (run.dyadType == DyadType::DD   ? "DD (IBD2,IBD1,none)"
                               : run.dyadType == DyadType::DH ? "DH (IBD1,none)"
                                                              : "HH (IBD2,none)"));
        for (std::size_t i = 0; i < count; ++i) {
            values[i] = realOption(items[i], "--prior");
            // The negated comparison refuses NaN too; infinity needs its own test, as it would
            // make priorSum infinite.
            if (!(values[i] > 0.0) || !std::isfinite(values[i]))
                throw OptionError("--prior: \"" + items[i] + "\" is not above 0");
        }
    }
    // Weights are stored as given, not scaled to sum to 1, so priorSum must be set with them:
    // "2,1,1" for DD gives a sum of 4. DH and HH leave the field of the IBD state they lack as it
    // was.
    switch (run.dyadType) {
        case DyadType::DD:
            run.priorIbd2 = values[0];
            run.priorIbd1 = values[1];
            run.priorNoIbd = values[2];
            run.priorSum = values[0] + values[1] + values[2];
            break;
        case DyadType::DH:
            run.priorIbd1 = values[0];
            run.priorNoIbd = values[1];
            run.priorSum = values[0] + values[1];
            break;
        case DyadType::HH:
            run.priorIbd2 = values[0];
            run.priorNoIbd = values[1];
            run.priorSum = values[0] + values[1];
            break;
    }
}

std::vector<std::string> splitList(const std::string& text, const std::string& separators) {
    std::vector<std::string> items;
    std::string item;
    for (char c : text) {
        if (separators.find(c) != std::string::npos) {
            items.emplace_back(genotypes::trim(item));
            item.clear();
        } else {
            item += c;
        }
    }
    // The last item has no separator after it. Empty text therefore gives one empty item, which is
    // why applyPrior tests for empty text first.
    items.emplace_back(genotypes::trim(item));
    return items;
}

DyadType dyadOption(const std::string& text) {
    // Case is ignored, but the error quotes the text as typed.
    const std::string d = upper(text);
    if (d == "DD" || d == "4") return DyadType::DD;
    if (d == "DH" || d == "3") return DyadType::DH;
    if (d == "HH" || d == "2") return DyadType::HH;
    throw OptionError("--dyad: \"" + text + "\" is not DD, DH or HH");
}

RunSettings runSettingsOf(const RunSettingsText& text) {
    RunSettings s;
    RunParameters& run = s.run;
    run.dyadType = dyadOption(text.dyad);
    std::string list = text.relationships;
    if (list.empty())
        list = run.dyadType == DyadType::DD ? "FS,U,HS" : run.dyadType == DyadType::DH ? "SB,U" : "BR,U";
    const ParsedRelationships parsed = parseRelationships(list, run.dyadType);
    if (!parsed.error.empty()) throw OptionError("--relationships: " + parsed.error);
    run.relationships = parsed.relationships;
    s.relationshipLabels = parsed.labels;
    // Compares the parsed relationships, not their labels, so one given by name and again by
    // numbers is caught. Starting j at i + 1 keeps a relationship from being compared with itself.
    for (std::size_t i = 0; i < run.relationships.size(); ++i)
        for (std::size_t j = i + 1; j < run.relationships.size(); ++j)
            if (identicalRelationships(run.relationships[i], run.relationships[j], run.dyadType))
                throw OptionError("--relationships: " + parsed.labels[i] + " and " +
                                  parsed.labels[j] + " are the same relationship, " +
                                  relationshipInWords(run.dyadType, run.relationships[i]) +
                                  "; give each once");
    applyPrior(run, text.prior);
    run.significanceLevel = realOption(text.significance, "--significance");
    if (!(run.significanceLevel > 0.0 && run.significanceLevel < 1.0))
        throw OptionError("--significance: must lie between 0 and 1");
    run.binWidthTolerance = realOption(text.binWidth, "--bin-width");
    if (!(run.binWidthTolerance > 0.0) || !std::isfinite(run.binWidthTolerance))
        throw OptionError("--bin-width: must be above 0");
    // Checked while still a long long: above 2147483647, the largest 32-bit int, the cast below
    // would change the value.
    if (text.maxTablePoints < 1 || text.maxTablePoints > 2147483647LL)
        throw OptionError("--max-table-points: " + std::to_string(text.maxTablePoints) +
                          " is out of range (at least 1)");
    run.maxTablePoints = static_cast<int>(text.maxTablePoints);
    run.simulationReplicates = 0;
    return s;
}

double ErrorRates::rateOf(const std::string& locus) const {
    // With a single rate the locus name is not checked at all. Otherwise the match is exact, and
    // inputError has to throw, since the line after it dereferences the iterator.
    if (everyLocus) return *everyLocus;
    const auto found = byLocus.find(locus);
    if (found == byLocus.end()) genotypes::inputError(file, 0, "no error rate for locus " + locus);
    return found->second;
}

ErrorRates errorRatesOf(const std::string& text) {
    ErrorRates rates;
    // A number is tried first, so a file whose name reads as a number is not opened: "1.5" is
    // refused as a rate.
    const RealConversion r = toReal(text);
    if (r.status == ConversionStatus::Ok) {
        if (!isRate(r.value)) throw OptionError("--error-rate: must lie in [0, 1]");
        rates.everyLocus = r.value;
        return rates;
    }
    std::ifstream in(text, std::ios::binary);
    if (!in) throw OptionError("--error-rate: \"" + text + "\" is neither a rate nor a readable file");
    rates.file = text;
    std::ostringstream content;
    content << in.rdbuf();
    genotypes::TextInput input = genotypes::TextInput::fromText(text, content.str());
    genotypes::LineReader lines(input);
    std::vector<std::string_view> fields;
    while (lines.next()) {
        std::string_view line = genotypes::trim(lines.line());
        if (line.empty() || line.front() == '#') continue;
        // With commas turned into blanks, "L1,0.01" and "L1 0.01" split alike. The copy must live
        // as long as fields is used, whose views point into it.
        std::string cleaned(line);
        std::replace(cleaned.begin(), cleaned.end(), ',', ' ');
        genotypes::splitBlanks(cleaned, fields);
        if (fields.size() != 2) lines.fail("expected a locus name and its error rate");
        const RealConversion rate = toReal(fields[1]);
        if (rate.status != ConversionStatus::Ok || !isRate(rate.value)) {
            // A header line ("locus rate") is allowed at the top.
            if (rates.byLocus.empty() && lines.number() == 1) continue;
            lines.fail("locus " + std::string(fields[0]) + ": the error rate " +
                       genotypes::quoted(fields[1]) + " is not a number in [0, 1]");
        }
        if (!rates.byLocus.emplace(std::string(fields[0]), rate.value).second)
            lines.fail("locus " + std::string(fields[0]) + " is given twice");
    }
    return rates;
}

}  // namespace velkonar
