/*
 * Reads delimited tables that hold two columns per locus, and tells format detection whether a
 * file looks like one. The header alone fixes the layout: cells are paired from the right into
 * loci, and what lies between the id and the first pair is population columns. Both entry points
 * go through the same delimiter, GenAlEx-counts and layout helpers, so that detection and reading
 * agree on the header. The reader then streams the rows, keeping two population indexes, one for
 * the whole file and one for the populations selected. The GenAlEx counts are compared with the
 * file after the last row, and disagreement yields a note, not an error.
 */
#include "genotypes/genotype_table.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "genotypes/delimited_fields.h"
#include "genotypes/individual_ids.h"
#include "genotypes/text_lines.h"

namespace velkonar::genotypes {
namespace {

bool isSeparator(char c) { return c == '_' || c == '.' || c == '-'; }

// The suffix that marks the first (1) or second (2) column of a locus, or 0.
int suffixRank(char c) {
    if (c == '1' || c == 'a' || c == 'A') return 1;
    if (c == '2' || c == 'b' || c == 'B') return 2;
    return 0;
}

// Holds when both suffixes are digits or both are letters; the caller has already ruled out other
// characters. LOC1 with LOCb is thus no pair, while LOCa with LOCB is one, as case plays no part.
bool sameSuffixKind(char first, char second) {
    const auto digit = [](char c) { return c == '1' || c == '2'; };
    return digit(first) == digit(second);
}

// The locus two adjacent header cells name, if they are the two columns of one: the same
// name twice, a name and an empty cell (GenAlEx), or one stem with the suffixes 1 and 2, or
// a and b, after an optional separator. Only a suffix pair is stripped, so that a locus
// whose own name ends in a digit or a letter keeps it.
std::optional<std::string> pairedLocus(std::string_view first, std::string_view second) {
    // An empty cell can close a pair but not open one. This is what makes GenAlEx headers pair in
    // one alignment only.
    if (first.empty()) return std::nullopt;
    // The name is kept whole here: LOC1 beside LOC1 is locus LOC1, not LOC.
    if (second.empty() || first == second) return std::string(first);
    // Suffixes are one character long, so names of unequal length cannot share a stem, and a
    // one-character name would leave none.
    if (first.size() != second.size() || first.size() < 2) return std::nullopt;
    const char a = first.back();
    const char b = second.back();
    if (suffixRank(a) != 1 || suffixRank(b) != 2 || !sameSuffixKind(a, b)) return std::nullopt;
    std::string_view stem = first.substr(0, first.size() - 1);
    if (stem != second.substr(0, second.size() - 1)) return std::nullopt;
    // One separator at most is removed, so LOC__1 and LOC__2 give LOC_. The stem has at least one
    // character here, but _1 and _2 leave nothing after this step, which the next line refuses.
    if (isSeparator(stem.back())) stem.remove_suffix(1);
    if (stem.empty()) return std::nullopt;
    return std::string(stem);
}

// Locus l takes the 0-based columns firstLocusColumn + 2 * l and the one after it.
struct HeaderLayout {
    std::size_t firstLocusColumn = 0;
    std::vector<std::string> loci;
};

// The locus columns are the longest run of pairs that ends the header (the id column never
// among them): pairs are forced from the last column backwards, and the columns between the
// id and the first pair are population columns. No loci when the last two columns do not pair.
HeaderLayout layoutFrom(const std::vector<std::string>& cells) {
    HeaderLayout layout;
    std::size_t start = cells.size();
    // A pair needs two cells besides the id, hence 3. With id, pop, L_1, L_2, M_1, M_2 the start
    // goes 6, 4, 2 and stops, leaving firstLocusColumn 2 and the loci L and M.
    while (start >= 3) {
        std::optional<std::string> locus = pairedLocus(cells[start - 2], cells[start - 1]);
        if (!locus) break;
        layout.loci.push_back(std::move(*locus));
        start -= 2;
    }
    layout.firstLocusColumn = start;
    // The pairs were gathered from last to first; column arithmetic needs them in header order.
    std::reverse(layout.loci.begin(), layout.loci.end());
    return layout;
}

// Presence decides, not frequency: one tab outranks any number of commas, and a comma outranks
// semicolons.
std::optional<Delimiter> delimiterOf(std::string_view line) {
    if (line.find('\t') != std::string_view::npos) return Delimiter::Tab;
    if (line.find(',') != std::string_view::npos) return Delimiter::Comma;
    if (line.find(';') != std::string_view::npos) return Delimiter::Semicolon;
    return std::nullopt;
}

// Nothing is returned after fail(), so this relies on fail() not coming back.
Delimiter headerDelimiter(const LineReader& lines) {
    if (const std::optional<Delimiter> delimiter = delimiterOf(lines.line())) return *delimiter;
    lines.fail("the header has no tab, comma or semicolon between its columns "
               "(a genotype table has an id column, then two columns per locus)");
}

// The range is half-open and 0-based, while the text counts from 1: from 4 to 6 prints columns 5
// and 6.
std::string columnList(const std::vector<std::string>& cells, std::size_t from, std::size_t to) {
    std::string list;
    for (std::size_t c = from; c < to; ++c)
        list += (list.empty() ? "" : ", ") + quoted(cells[c]) + " (column " + std::to_string(c + 1) + ")";
    return list;
}

// The layout of a header, or why the header has none.
struct LayoutOrProblem {
    HeaderLayout layout;
    std::string problem;  // empty: the layout holds
};

// May shorten the caller's cells by one, so the table's width has to be taken from them after this
// call.
LayoutOrProblem tryLayout(std::vector<std::string>& cells) {
    // A trailing delimiter leaves an empty last cell, which could also be the second column
    // of a GenAlEx locus. It is dropped when the header pairs without it: with GenAlEx
    // columns the cell before it is an empty one, which pairs with nothing.
    if (cells.size() > 3 && cells.back().empty()) {
        // For the header "id,L,,M," the shorter form ends in an empty cell and M, which do not
        // pair, so the full header is tried and gives L and M. For "id,L_1,L_2," the shorter form
        // pairs, and the width becomes 3.
        std::vector<std::string> shorter(cells.begin(), cells.end() - 1);
        HeaderLayout layout = layoutFrom(shorter);
        if (!layout.loci.empty()) {
            cells = std::move(shorter);
            return {std::move(layout), {}};
        }
    }
    HeaderLayout layout = layoutFrom(cells);
    if (!layout.loci.empty()) return {std::move(layout), {}};
    // Must come before the message below, whose size() - 2 would wrap round for a header of one
    // cell.
    if (cells.size() < 3)
        return {{}, "the header has " + std::to_string(cells.size()) +
                        " column(s); a genotype table has an id column, then two columns per locus"};
    return {{}, "the last columns of the header, " + columnList(cells, cells.size() - 2, cells.size()) +
                    ", do not name one locus (a locus takes two adjacent columns: LOC_1 and LOC_2, "
                    "LOC.a and LOC.b, LOC twice, or LOC and an empty cell)"};
}

// The error is raised through the line reader, so it has to be called while the header is still
// the current line.
HeaderLayout readLayout(const LineReader& lines, std::vector<std::string>& cells) {
    LayoutOrProblem read = tryLayout(cells);
    if (!read.problem.empty()) lines.fail(read.problem);
    return std::move(read.layout);
}

// GenAlEx opens its tables with two lines before the header: the counts of loci, individuals
// and populations, then each population's size; and a title, then the populations' names.
struct GenalexCounts {
    // Where the counts stood, for the note written after the whole file has been read.
    std::int64_t line = 0;
    long long loci = 0, individuals = 0, populations = 0;
    std::vector<long long> sizes;
    std::vector<std::string> names;
};

// Tells a counts line from a header: three non-negative whole numbers, then whole numbers or empty
// cells. "2,10,2,5,5" gives 2 loci, 10 individuals and 2 populations of 5 each; a single text cell
// makes the line an ordinary header.
std::optional<GenalexCounts> genalexCounts(const std::vector<std::string>& cells) {
    if (cells.size() < 3) return std::nullopt;
    GenalexCounts counts;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        const std::optional<long long> value = parseInteger(cells[c]);
        if (c < 3 && (!value || *value < 0)) return std::nullopt;
        // Empty cells past the third are passed over and add no size, so trailing delimiters do no
        // harm.
        if (!value && !cells[c].empty()) return std::nullopt;
        if (c == 0) counts.loci = *value;
        else if (c == 1) counts.individuals = *value;
        else if (c == 2) counts.populations = *value;
        else if (value) counts.sizes.push_back(*value);
    }
    // A table without loci cannot be read, so a zero here means that the line is not taken for
    // counts.
    if (counts.loci < 1) return std::nullopt;
    return counts;
}

std::string counted(long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Where the file disagrees with its GenAlEx counts, a note: GenAlEx itself would not read it.
void checkGenalexCounts(std::string_view file, const GenalexCounts& counts, std::size_t loci,
                        const std::vector<std::string>& populations,
                        const std::vector<long long>& sizes, long long individuals, std::vector<std::string>& notes) {
    // Mismatches are gathered and reported together in one note. The sizes run parallel to the
    // populations, both in order of first appearance in the file.
    std::vector<std::string> differences;
    if (counts.loci != static_cast<long long>(loci))
        differences.push_back(counted(counts.loci, "locus", "loci") + " where the header has " + std::to_string(loci));
    if (counts.individuals != individuals)
        differences.push_back(counted(counts.individuals, "individual", "individuals") + " where the file has " +
                              std::to_string(individuals));
    if (counts.populations != static_cast<long long>(populations.size()))
        differences.push_back(counted(counts.populations, "population", "populations") + " where the file has " +
                              std::to_string(populations.size()));
    // Stops at the first population that differs, since one out of place can put those after it
    // out of step too. The sizes are compared only as far as the title line gives names.
    for (std::size_t p = 0; p < populations.size() && p < counts.names.size(); ++p) {
        if (counts.names[p] != populations[p]) {
            differences.push_back("population " + std::to_string(p + 1) + " is named " + quoted(counts.names[p]) +
                                  " where the file's is " + quoted(populations[p]));
            break;
        }
        if (p < counts.sizes.size() && counts.sizes[p] != sizes[p]) {
            differences.push_back(counted(counts.sizes[p], "individual", "individuals") + " in population " + quoted(populations[p]) +
                                  " where the file has " + std::to_string(sizes[p]));
            break;
        }
    }
    if (differences.empty()) return;
    std::string note = std::string(file) + " line " + std::to_string(counts.line) + ": the GenAlEx counts say ";
    for (std::size_t d = 0; d < differences.size(); ++d) note += (d ? "; " : "") + differences[d];
    notes.push_back(note + " (the file is read as it is)");
}

bool allEmpty(const std::vector<std::string>& fields) {
    for (const std::string& f : fields)
        if (!f.empty()) return false;
    return true;
}

}  // namespace

// Gives a reason instead of throwing. For tab-separated files it asks more than the reader does,
// because there STRUCTURE files have to be told apart.
std::optional<std::string> genotypeTableProblem(std::string_view first, std::string_view second,
                                                std::string_view third) {
    std::optional<Delimiter> delimiter = delimiterOf(first);
    if (!delimiter) return "its first line has no tab, comma or semicolon between columns";
    std::vector<std::string> cells;
    if (!splitDelimited(first, *delimiter, cells)) return "its first line has a quote that does not close";
    std::string_view header = first;
    std::string_view row = second;
    // With counts in front, the second line is the title and the third the header, which brings
    // its own delimiter. The first data row then lies beyond the three lines, so the row is
    // cleared and its field count is not tested.
    if (genalexCounts(cells)) {
        delimiter = delimiterOf(third);
        if (!delimiter || !splitDelimited(third, *delimiter, cells))
            return "its first line holds GenAlEx counts, but its third line is no header row";
        header = third;
        row = {};
    }
    LayoutOrProblem read = tryLayout(cells);
    if (!read.problem.empty()) return read.problem;
    // Commas and semicolons settle the matter here; the tests below concern tabs alone.
    if (*delimiter != Delimiter::Tab) return std::nullopt;
    // Tab-separated STRUCTURE files have rows of numbers, and headers shorter than the rows.
    bool named = false;
    // The id cell is left out, so a text label there does not save a header whose other cells are
    // all numbers.
    for (std::size_t c = 1; c < cells.size(); ++c) named = named || !parseInteger(cells[c]);
    if (!named) return "its first line names no column: " + quoted(header) + " is all numbers";
    std::vector<std::string> fields;
    // A second line that is empty or does not split is not held against the table. The width
    // compared is that of the cells after tryLayout() may have dropped the last one.
    if (!row.empty() && splitDelimited(row, Delimiter::Tab, fields) &&
        usedFieldCount(fields, cells.size()) != cells.size())
        return "its second line has " + std::to_string(usedFieldCount(fields, cells.size())) +
               " fields, the header " + std::to_string(cells.size());
    return std::nullopt;
}

// Each row kept adds one entry to the ids, to every locus and, where there is a population column,
// to populationOf. These must stay in step, so whatever skips a row is decided before the first of
// them grows.
GenotypeData readGenotypeTable(TextInput& in, const ReaderOptions& options) {
    const std::string& fileName = in.name();
    LineReader lines(in);
    const auto nextNonEmpty = [&] {
        while (lines.next())
            if (!trim(lines.line()).empty()) return true;
        return false;
    };
    if (!nextNonEmpty()) inputError(fileName, 0, "no header row: the file is empty");

    Delimiter delimiter = headerDelimiter(lines);
    std::vector<std::string> cells;
    splitDelimited(lines, delimiter, cells);
    std::optional<GenalexCounts> genalex = genalexCounts(cells);
    if (genalex) {
        // Taken before the next line is read, which moves the number on.
        genalex->line = lines.number();
        if (!nextNonEmpty()) inputError(fileName, 0, "expected the GenAlEx title line after the counts line");
        // The title line is split by its own delimiter, which may differ from that of the counts
        // or the header. Its first cell is the title; "title,,,A,B" gives the names A and B.
        splitDelimited(lines, headerDelimiter(lines), cells);
        for (std::size_t c = 1; c < cells.size(); ++c)
            if (!cells[c].empty()) genalex->names.push_back(cells[c]);
        if (!nextNonEmpty()) inputError(fileName, 0, "expected the GenAlEx header row after the title line");
        // This delimiter, the header row's, is also the one that splits the data rows.
        delimiter = headerDelimiter(lines);
        splitDelimited(lines, delimiter, cells);
    }
    const HeaderLayout layout = readLayout(lines, cells);
    // Has to follow readLayout(), which may have dropped a trailing empty cell.
    const std::size_t width = cells.size();
    // The population is read from column 1; further columns before the first locus are required by
    // the width but otherwise unused.
    const bool hasPopulation = layout.firstLocusColumn > 1;
    {
        // The keys are views into the layout's names, which outlive the map. With the first locus
        // in column 2, a name shared by loci 0 and 2 is reported at columns 3 and 7, counted from
        // 1.
        std::unordered_map<std::string_view, std::size_t> seen;
        for (std::size_t l = 0; l < layout.loci.size(); ++l) {
            const auto [where, added] = seen.try_emplace(layout.loci[l], l);
            if (!added)
                lines.fail("locus " + quoted(layout.loci[l]) + " has columns " +
                           std::to_string(layout.firstLocusColumn + 2 * where->second + 1) + " and " +
                           std::to_string(layout.firstLocusColumn + 2 * l + 1) + "; a locus takes one pair");
        }
    }
    if (!options.populations.empty() && !hasPopulation)
        lines.fail("populations were asked for, but the table has no population column "
                   "(a column between the id and the first locus)");

    GenotypeData data;
    data.format = GenotypeFormat::GenotypeTable;
    data.loci.reserve(layout.loci.size());
    // Loci are created in header order, so one index serves both the layout's columns and the
    // genotypes.
    for (const std::string& name : layout.loci) data.loci.emplace_back(name, AlleleOrder::ByCode);

    const std::optional<long long> missingNumber =
        options.missing ? parseInteger(*options.missing) : std::nullopt;
    // Missing codes are sorted out before allele() is called, so they do not become alleles of the
    // locus. The built-in ones hold even when --missing names another.
    const auto gene = [&](LocusGenotypes& locus, const std::string& code) {
        if (code.empty() || code == "?" || equalsIgnoringCase(code, "NA")) return kMissingGene;
        const std::optional<long long> number = parseInteger(code);
        if (number && (*number == 0 || *number == -9)) return kMissingGene;
        // The code is compared as text and as a number. Without the test of number, a --missing
        // that is no number would equal every code that is no number, as two empty optionals
        // compare equal.
        if (options.missing && (code == *options.missing || (number && number == missingNumber)))
            return kMissingGene;
        return locus.allele(code);
    };

    // Holds the populations that were not asked for as well, for the check of the requested names
    // and for the GenAlEx counts.
    std::vector<std::string> inFile;
    std::vector<long long> sizes;  // of the populations in the file, for the GenAlEx counts
    long long rows = 0;
    // By population: its index in the file, and among those read (or -1).
    struct Population {
        std::size_t inFile = 0;
        std::int64_t read = -1;
    };
    std::unordered_map<std::string, Population> populationIndex;
    IndividualIds ids;
    std::vector<std::string> fields;
    while (lines.next()) {
        if (trim(lines.line()).empty()) continue;
        splitDelimited(lines, delimiter, fields);
        // Spreadsheets export rows of bare delimiters below the data.
        if (allEmpty(fields)) continue;
        const std::size_t used = usedFieldCount(fields, width);
        // Stops short or long rows here, because the columns below are indexed without further
        // checks.
        if (used != width)
            lines.fail("individual " + quoted(fields.front()) + " has " + std::to_string(used) +
                       " fields; the header has " + std::to_string(width));
        // Counted before any row is skipped, since the GenAlEx counts describe the file and not
        // the selection.
        ++rows;
        if (hasPopulation) {
            const std::string& population = fields[1];
            if (population.empty())
                lines.fail("individual " + quoted(fields.front()) + " has no " + quoted(cells[1]) + " value");
            // The index in the file is the size before the name is added. If the file has A then B
            // and only B is wanted, A gets 0 and -1, B gets 1 and 0.
            const auto [where, added] = populationIndex.try_emplace(population, Population{inFile.size(), -1});
            if (added) {
                inFile.push_back(population);
                sizes.push_back(0);
                if (populationWanted(options.populations, population, 0, false)) {
                    where->second.read = static_cast<std::int64_t>(data.populations.size());
                    data.populations.push_back(population);
                }
            }
            ++sizes[where->second.inFile];
            // Leaves before the id is registered, so ids in unwanted populations do not count as
            // repeats.
            if (where->second.read < 0) continue;
            // add() stands first so that it runs for each row that gets here, whatever the option:
            // the note at the end draws on it. A repeated id drops the row only under
            // uniqueIndividuals.
            if (!ids.add(fields.front(), lines.number()) && options.uniqueIndividuals) continue;
            data.populationOf.push_back(static_cast<std::uint32_t>(where->second.read));
        } else if (!ids.add(fields.front(), lines.number()) && options.uniqueIndividuals) {
            continue;
        }
        data.individualIds.push_back(fields.front());
        for (std::size_t l = 0; l < data.loci.size(); ++l) {
            LocusGenotypes& locus = data.loci[l];
            const std::size_t column = layout.firstLocusColumn + 2 * l;
            // Looked up in its own statement because C++ leaves the order of argument evaluation
            // open; this way the first column's allele reaches the locus before the second's.
            const int first = gene(locus, fields[column]);
            locus.addDiploid(first, gene(locus, fields[column + 1]));
        }
    }
    checkPopulationsFound(fileName, options.populations, inFile, false);
    // Needs the complete tallies, and must run before inFile is moved away below.
    if (genalex) checkGenalexCounts(fileName, *genalex, data.loci.size(), inFile, sizes, rows, data.notes);
    if (std::optional<std::string> note = ids.note(fileName, options.uniqueIndividuals))
        data.notes.push_back(std::move(*note));
    data.populationsInFile = std::move(inFile);
    // Follows the last addDiploid(), once each locus has all its genotypes.
    for (LocusGenotypes& locus : data.loci) locus.finish();
    return data;
}

}  // namespace velkonar::genotypes
