#include "genotypes/frequency_table.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "genotypes/delimited_fields.h"
#include "genotypes/text_lines.h"

namespace velkonar::genotypes {
namespace {

// The largest distance from 1 accepted without rescaling. Three alleles given as 0.333 sum to
// 0.999 and are refused.
constexpr double kSumTolerance = 1e-6;

// A locus as diagnostics name it: bare when that is unambiguous, else quoted.
std::string locusName(std::string_view name) {
    bool plain = !name.empty() && name.size() <= 40;
    // Bytes outside ASCII fail one of the two bounds whether char is signed or not, so such names
    // are quoted.
    for (char c : name) plain = plain && c > ' ' && c < 0x7f && c != '"';
    return plain ? std::string(name) : quoted(name);
}

// Applies to cells of the wide form, where a locus may lack the row's allele. In the long form an
// empty or NA value is an error.
bool isAbsent(std::string_view text) { return text.empty() || equalsIgnoringCase(text, "NA"); }

double frequencyValue(const LineReader& lines, std::string_view locus, std::string_view text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end is checked to refuse
    // "0.5x". It also accepts "nan", which would pass both range comparisons, hence isfinite().
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0.0 ||
        value > 1.0)
        lines.fail("locus " + locusName(locus) + ": frequency " + quoted(text) + " is not a number from 0 to 1");
    return value;
}

// Has no upper bound, and takes fractions such as 12.5 because the value is read as a double.
double countValue(const LineReader& lines, std::string_view locus, std::string_view text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0.0)
        lines.fail("locus " + locusName(locus) + ": count " + quoted(text) + " is not a number of 0 or more");
    return value;
}

// Alleles are one whatever their leading zeros, as in a tally ("093" and "93").
std::string alleleKey(std::string_view allele) {
    // The prefixes keep the two kinds of key apart: 093 and 93 both become #93, while a label
    // written "#93" becomes '#93. Only the key is normalised; the stored label stays as the table
    // wrote it.
    if (const std::optional<long long> number = parseInteger(allele)) return "#" + std::to_string(*number);
    return "'" + std::string(allele);
}

// The loci as they fill, with each allele's line for the diagnostic of a repeated one.
struct TableBuilder {
    std::vector<TableLocus> loci;
    // Runs parallel to `loci`: entry l holds the alleles already given for loci[l], by
    // alleleKey().
    std::vector<std::unordered_map<std::string, std::int64_t>> alleleLines;
    // Holds indices rather than pointers, which would dangle when `loci` grows.
    std::unordered_map<std::string, std::size_t> byName;

    // Finds a locus or adds it at the end, so loci keep the order in which they first appear.
    // Names must match exactly, including case.
    std::size_t locus(std::string_view name) {
        const auto [where, added] = byName.try_emplace(std::string(name), loci.size());
        if (added) {
            loci.push_back(TableLocus{std::string(name), {}, {}});
            alleleLines.emplace_back();
        }
        return where->second;
    }

    void add(const LineReader& lines, std::size_t l, std::string_view allele, double frequency) {
        // Recorded before the test for 0, so an allele first given as 0 and then again with
        // another value is still refused. In the count form `frequency` holds a raw count here.
        const auto [where, added] = alleleLines[l].try_emplace(alleleKey(allele), lines.number());
        if (!added)
            lines.fail("locus " + locusName(loci[l].name) + ": allele " + quoted(allele) +
                       " is given twice (first on line " + std::to_string(where->second) + ")");
        if (frequency == 0.0) return;  // an allele not seen is no allele of the locus
        loci[l].alleles.emplace_back(allele);
        loci[l].frequencies.push_back(frequency);
    }
};

std::string formatSum(double sum) {
    std::ostringstream text;
    // The default of 6 significant digits would print 1.000002 as 1, and the message would then
    // say that 1 is not 1.
    text.precision(10);
    text << sum;
    return text.str();
}

void checkSums(std::vector<TableLocus>& loci, std::string_view fileName, bool rescale) {
    for (TableLocus& locus : loci) {
        double sum = 0.0;
        for (double f : locus.frequencies) sum += f;
        // Must come before the division. It catches a locus whose values were all 0, and a wide
        // column with nothing but absent cells, because add() stores neither.
        if (sum == 0.0)
            inputError(fileName, 0, "locus " + locusName(locus.name) + ": frequencies sum to 0 (no allele has a frequency above 0)");
        if (rescale) {
            // Frequencies 0.5 and 0.3 sum to 0.8 and become 0.625 and 0.375.
            for (double& f : locus.frequencies) f /= sum;
        } else if (std::fabs(sum - 1.0) > kSumTolerance) {
            inputError(fileName, 0, "locus " + locusName(locus.name) + ": frequencies sum to " + formatSum(sum) +
                                        ", not 1 (use --rescale to rescale)");
        }
    }
}

void checkWidth(const LineReader& lines, const std::vector<std::string>& fields, std::size_t width) {
    // Callers index `fields` by header column right after this check, so it is what keeps those
    // accesses in range.
    const std::size_t used = usedFieldCount(fields, width);
    if (used != width)
        lines.fail("the row has " + std::to_string(used) + " fields; the header has " + std::to_string(width));
}

// Long form: columns locus, allele and frequency in any order among others; or, without a
// frequency column, a count column.
struct LongColumns {
    std::size_t locus = 0, allele = 0;
    std::size_t value = 0;  // the frequency, or the count
    // Chooses the parser for the value column and whether totals are divided out afterwards.
    bool counts = false;
};

// Gives none when the header is not of the long form, which lets the caller try the wide one. A
// repeated column name fails at once, as it would be unclear which to read.
std::optional<LongColumns> longColumns(const LineReader& lines, const std::vector<std::string>& header) {
    std::optional<std::size_t> locus, allele, frequency, count;
    const auto take = [&](std::optional<std::size_t>& slot, std::size_t c) {
        if (slot) lines.fail("the header has two " + quoted(header[c]) + " columns", static_cast<long long>(c) + 1);
        slot = c;
    };
    for (std::size_t c = 0; c < header.size(); ++c) {
        // "frequency" and "freq" share one slot, so a header with both counts as a repeat.
        if (equalsIgnoringCase(header[c], "locus")) take(locus, c);
        else if (equalsIgnoringCase(header[c], "allele")) take(allele, c);
        else if (equalsIgnoringCase(header[c], "frequency") || equalsIgnoringCase(header[c], "freq"))
            take(frequency, c);
        else if (equalsIgnoringCase(header[c], "count"))
            take(count, c);
    }
    if (!locus || !allele || (!frequency && !count)) return std::nullopt;
    // With both a frequency and a count column, the frequency is read and the count ignored.
    return frequency ? LongColumns{*locus, *allele, *frequency, false} : LongColumns{*locus, *allele, *count, true};
}

void readLong(LineReader& lines, Delimiter delimiter, std::size_t width, const LongColumns& columns,
              TableBuilder& table) {
    std::vector<std::string> fields;
    // Rows of one locus need not be adjacent, since each row looks its locus up by name.
    while (lines.next()) {
        if (trim(lines.line()).empty()) continue;
        splitDelimited(lines, delimiter, fields);
        checkWidth(lines, fields, width);
        const std::string& locus = fields[columns.locus];
        const std::string& allele = fields[columns.allele];
        if (locus.empty()) lines.fail("the row names no locus");
        if (allele.empty()) lines.fail("locus " + locusName(locus) + ": the row names no allele");
        const std::string& value = fields[columns.value];
        const double frequency =
            columns.counts ? countValue(lines, locus, value) : frequencyValue(lines, locus, value);
        // The locus is created even when its value is 0, so that a locus with nothing but zeros is
        // reported later instead of vanishing.
        table.add(lines, table.locus(locus), allele, frequency);
    }
}

// Counts to frequencies: each over its locus's total.
void countsToFrequencies(std::vector<TableLocus>& loci, std::string_view fileName) {
    // Counts of 30 and 10 become 0.75 and 0.25. The zero total is refused first, as it would
    // divide by 0.
    for (TableLocus& locus : loci) {
        double total = 0.0;
        for (double count : locus.frequencies) total += count;
        if (total == 0.0)
            inputError(fileName, 0, "locus " + locusName(locus.name) + ": counts sum to 0 (no allele has a count above 0)");
        for (double& f : locus.frequencies) f /= total;
    }
}

// Wide form: "allele", then one column per locus; a row per allele.
void readWide(LineReader& lines, Delimiter delimiter, const std::vector<std::string>& header,
              TableBuilder& table) {
    for (std::size_t c = 1; c < header.size(); ++c) {
        if (header[c].empty()) lines.fail("column " + std::to_string(c + 1) + " names no locus");
        // On an empty table, column c must become locus c - 1. For the header allele, L1, L2, L1
        // the last column finds index 0 instead of 2, which reveals the repeat.
        if (table.locus(header[c]) != c - 1)
            lines.fail("locus " + locusName(header[c]) + " has two columns", static_cast<long long>(c) + 1);
    }
    std::unordered_map<std::string, std::int64_t> alleleLines;
    std::vector<std::string> fields;
    while (lines.next()) {
        if (trim(lines.line()).empty()) continue;
        splitDelimited(lines, delimiter, fields);
        checkWidth(lines, fields, header.size());
        const std::string& allele = fields[0];
        if (allele.empty()) lines.fail("the row names no allele");
        for (std::size_t c = 1; c < header.size(); ++c) {
            // An absent cell is not recorded at all, so a later row may still give this allele for
            // this locus.
            if (isAbsent(fields[c])) continue;
            table.add(lines, c - 1, allele, frequencyValue(lines, header[c], fields[c]));
        }
    }
}

}  // namespace

std::vector<TableLocus> readFrequencyTable(TextInput& in, const ReaderOptions& options,
                                           std::vector<std::string>* notes) {
    const std::string& fileName = in.name();
    LineReader lines(in);
    while (lines.next() && trim(lines.line()).empty()) {
    }
    if (trim(lines.line()).empty()) inputError(fileName, 0, "no header row: the file is empty");

    const std::string_view headerLine = lines.line();
    // Tab is tried before comma, so a tab-separated header may have commas within its names. The
    // choice then holds for every row.
    const Delimiter delimiter = headerLine.find('\t') != std::string_view::npos  ? Delimiter::Tab
                                : headerLine.find(',') != std::string_view::npos ? Delimiter::Comma
                                                                                 : Delimiter::Blanks;
    std::vector<std::string> header;
    splitDelimited(lines, delimiter, header);
    // A trailing delimiter on the header names no column.
    if (header.size() > 1 && header.back().empty()) header.pop_back();

    TableBuilder table;
    // Tried before the wide form because a long header may also start with allele, as in allele,
    // locus, frequency.
    if (const std::optional<LongColumns> columns = longColumns(lines, header)) {
        readLong(lines, delimiter, header.size(), *columns, table);
        if (columns->counts) {
            countsToFrequencies(table.loci, fileName);
            if (notes)
                notes->push_back(fileName + ": read as allele counts (a count column, no frequency column): "
                                            "each frequency is the count over its locus's total");
            // Counts over their total sum to 1 within rounding; rescaling would only move that.
            checkSums(table.loci, fileName, false);
            // A member of a local object is not moved by a plain return; without std::move the
            // loci would be copied.
            return std::move(table.loci);
        }
    } else if (equalsIgnoringCase(header.front(), "allele") && header.size() > 1) {
        readWide(lines, delimiter, header, table);
    } else {
        lines.fail("the header is not that of a frequency table: a long one has the columns locus, "
                   "allele and frequency (or freq, or count), a wide one starts with allele, then one column per "
                   "locus");
    }
    // Reached by both forms when the values are frequencies; only here does the rescale option
    // have an effect.
    checkSums(table.loci, fileName, options.rescale);
    return std::move(table.loci);
}

}  // namespace velkonar::genotypes
