/*
 * Turns the rows of a STRUCTURE text file into GenotypeData. readStructure() holds back the first
 * few lines that are not blank, works out a Layout from them and the options, then feeds those
 * same lines and the rest of the input through one RowReader. The layout is filled in a fixed
 * order: leading columns, rows per individual, loci; each step reads what the one before it set.
 * RowReader refers to the finished layout and writes into the GenotypeData as it goes, so both
 * must outlive it, and its finish() must follow the last row.
 */
#include "genotypes/structure.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "genotypes/individual_ids.h"
#include "genotypes/text_lines.h"

namespace velkonar::genotypes {
namespace {

// A line read ahead while the layout is worked out.
struct AheadLine {
    // Owned text, since the view a LineReader gives holds only until its next line is read.
    std::string text;
    std::int64_t number = 0;
};

// Where the leading columns are and how the genotypes follow them.
struct Layout {
    std::vector<std::string> columns;
    int idColumn = -1;
    int popColumn = -1;
    int rows = 0;               // rows per individual
    std::string pairedId;       // when the ids of the first two rows told two rows: their id
    std::size_t loci = 0;
    // Exact field count of a data row. With columns id and pop and 10 loci this is 2 + 20 = 22 in
    // the one-row form and 2 + 10 = 12 in the two-row form. Meaningful only once rows and loci are
    // set.
    std::size_t fields() const { return columns.size() + loci * (rows == 1 ? 2 : 1); }
    std::string describeLeading() const {
        std::string text;
        for (const std::string& c : columns) text += (text.empty() ? "" : ", ") + c;
        return text;
    }
    // What errors add when two rows per individual may be a wrong guess from two ids alike.
    std::string rowsHint() const {
        // Empty unless the pairing was inferred from the ids, so errors can append the hint
        // without a test of their own.
        if (pairedId.empty()) return "";
        return "; the file was read as two rows per individual because its first two rows share the id " +
               quoted(pairedId) + ": give --structure-rows 1 if it has one row per individual";
    }
};

Layout leadingColumns(const ReaderOptions& options) {
    Layout layout;
    layout.columns = options.structureColumns;
    if (layout.columns.empty()) layout.columns = {"id", "pop"};
    // Counting down lets the leftmost column win when a name is repeated: for "id", "id" the index
    // is set to 1, then to 0. A name that does not occur leaves its index at -1.
    for (std::size_t i = layout.columns.size(); i-- > 0;) {
        if (layout.columns[i] == "id") layout.idColumn = static_cast<int>(i);
        if (layout.columns[i] == "pop") layout.popColumn = static_cast<int>(i);
    }
    return layout;
}

bool anyNonInteger(const std::vector<std::string_view>& fields) {
    for (std::string_view f : fields)
        if (!parseInteger(f)) return true;
    return false;
}

// The field at `column`, or an empty view when the column is absent (-1) or the row is too short.
// The sign is tested before the cast, which would turn -1 into a huge index.
std::string_view fieldOr(const std::vector<std::string_view>& fields, int column) {
    return column >= 0 && static_cast<std::size_t>(column) < fields.size() ? fields[static_cast<std::size_t>(column)]
                                                                           : std::string_view();
}

// Rows per individual when the options leave it to the data: told by the ids of the first
// two rows (noted in `layout.pairedId` when alike), or else by how many genotype columns the
// header's loci take.
int rowsFromData(std::string_view fileName, Layout& layout, const std::vector<AheadLine>& dataRows,
                 const std::vector<std::string>& header) {
    std::vector<std::string_view> first;
    splitBlanks(dataRows[0].text, first);
    if (layout.idColumn >= 0) {
        // A lone data row has no partner to pair with.
        if (dataRows.size() < 2) return 1;
        std::vector<std::string_view> second;
        splitBlanks(dataRows[1].text, second);
        const std::string_view id = fieldOr(first, layout.idColumn);
        // An empty id means the row ends before the id column; two such rows would compare equal
        // without telling anything about pairing.
        if (id.empty() || id != fieldOr(second, layout.idColumn)) return 1;
        layout.pairedId = id;
        return 2;
    }
    // Without ids, the header decides. Given one leading column and 5 loci, rows of 6 fields have
    // 5 genotype columns, hence two rows per individual; rows of 11 fields have 10, hence one. The
    // size test also keeps the unsigned subtraction from wrapping.
    if (!header.empty() && first.size() > layout.columns.size()) {
        const std::size_t genotypeColumns = first.size() - layout.columns.size();
        if (genotypeColumns == header.size()) return 2;
        if (genotypeColumns == 2 * header.size()) return 1;
    }
    inputError(fileName, dataRows[0].number,
               "cannot tell one or two rows per individual; give --structure-rows");
}

// The loci: named by the header (which may name each locus once or, with two columns per
// locus, once per column), or L1, L2, ... by the genotype columns of the first row.
std::vector<LocusGenotypes> locusGenotypes(std::string_view fileName, Layout& layout, const AheadLine& firstRow,
                                     const std::vector<std::string>& header, std::int64_t headerLine) {
    std::vector<std::string_view> fields;
    splitBlanks(firstRow.text, fields);
    const std::size_t leading = layout.columns.size();
    // Clamped to 0, as an unsigned difference would wrap for a row shorter than its leading
    // columns.
    const std::size_t columns = fields.size() > leading ? fields.size() - leading : 0;
    if (columns == 0)
        inputError(fileName, firstRow.number,
                   "expected genotype columns after the " + std::to_string(leading) + " leading columns (" +
                       layout.describeLeading() + "), found " + std::to_string(fields.size()) + " fields");
    std::vector<LocusGenotypes> loci;
    if (header.empty()) {
        if (layout.rows == 1 && columns % 2 != 0)
            inputError(fileName, firstRow.number,
                       "expected two genotype columns per locus (one row per individual), found an odd number: " +
                           std::to_string(columns));
        layout.loci = layout.rows == 1 ? columns / 2 : columns;
        for (std::size_t i = 0; i < layout.loci; ++i) loci.emplace_back("L" + std::to_string(i + 1));
        return loci;
    }
    // With one row per individual and 10 genotype columns, a header of 5 names fits once per locus
    // and one of 10 names once per column. Two-row files have one column per locus, so there only
    // an equal count fits.
    const bool oncePerLocus = columns == header.size() * (layout.rows == 1 ? 2 : 1);
    const bool oncePerColumn = layout.rows == 1 && columns == header.size() && columns % 2 == 0;
    if (!oncePerLocus && !oncePerColumn)
        inputError(fileName, headerLine,
                   "the header names " + std::to_string(header.size()) + " loci, but line " +
                       std::to_string(firstRow.number) + " has " + std::to_string(columns) +
                       " genotype columns (" + (layout.rows == 1 ? "one row" : "two rows") + " per individual)" +
                       layout.rowsHint());
    // Named once per column: the first of each pair names the locus.
    const std::size_t step = oncePerLocus ? 1 : 2;
    // Six names given once per column make 6 / 2 = 3 loci.
    layout.loci = header.size() / step;
    // The keys are views into the strings of `header`, which outlives the map.
    std::unordered_map<std::string_view, std::size_t> columnOf;
    for (std::size_t i = 0; i < header.size(); i += step) {
        // try_emplace keeps the first position when the name is already there, so the error can
        // give both columns. In the once-per-column form the second name of a pair is stepped
        // over, and so "A A B B" is no repetition.
        const auto [where, added] = columnOf.try_emplace(header[i], i);
        if (!added)
            inputError(fileName, headerLine,
                       "locus " + quoted(header[i]) + " is named twice, in columns " + std::to_string(where->second + 1) +
                           " and " + std::to_string(i + 1) + " of the header; a locus takes one name");
        loci.emplace_back(header[i]);
    }
    return loci;
}

// Reads the rows once the layout is known, pairing them in the two-row form.
class RowReader {
public:
    // The layout must be complete by now, since `firstGenes_` takes its size from the locus count.
    // `missingNumber_` is computed from `missing_`, which works because `missing_` is declared
    // before it.
    RowReader(std::string_view fileName, const ReaderOptions& options, const Layout& layout, GenotypeData& data)
        : file_(fileName), options_(options), layout_(layout), data_(data),
          missing_(options.missing.value_or("-9")), missingNumber_(parseInteger(missing_)),
          firstGenes_(layout.loci) {}

    // Takes one data row. In the one-row form it adds a whole individual; in the two-row form
    // calls alternate between storing a first row and completing it with the second. `line` must
    // not be 0, which stands for no pending row.
    void row(std::string_view text, std::int64_t line) {
        splitBlanks(text, fields_);
        // This exact check is what lets gene() index `fields_` without a bounds test of its own.
        if (fields_.size() != layout_.fields())
            inputError(file_, line,
                       "expected " + std::to_string(layout_.fields()) + " fields (" +
                           std::to_string(layout_.columns.size()) + " leading, then " +
                           std::to_string(layout_.fields() - layout_.columns.size()) + " genotype columns), found " +
                           std::to_string(fields_.size()));
        const std::string_view id = fieldOr(fields_, layout_.idColumn);
        const std::string_view pop = fieldOr(fields_, layout_.popColumn);
        if (layout_.rows == 1) {
            const bool counted = startIndividual(id, pop, line);
            for (std::size_t locus = 0; locus < layout_.loci; ++locus) {
                // Locus 2 takes genotype columns 4 and 5. Separate statements fix the order of the
                // checks, so an error names the leftmost bad column.
                const int first = gene(2 * locus, line, counted);
                const int second = gene(2 * locus + 1, line, counted);
                if (counted) data_.loci[locus].addDiploid(first, second);
            }
            return;
        }
        if (!pendingLine_) {
            pendingLine_ = line;
            // Copied, because `id` and `pop` are views into text that is gone when the second row
            // arrives.
            pendingId_ = id;
            pendingPop_ = pop;
            // Called for the first row only; a second call would enter the same individual twice.
            // The answer is kept so that the second row is counted or left out along with the
            // first.
            pendingCounted_ = startIndividual(id, pop, line);
            for (std::size_t locus = 0; locus < layout_.loci; ++locus)
                firstGenes_[locus] = gene(locus, line, pendingCounted_);
            return;
        }
        // Without an id column, rows are paired by their order alone.
        if (layout_.idColumn >= 0 && id != pendingId_)
            inputError(file_, line,
                       "expected the second row of individual " + quoted(pendingId_) + " (line " +
                           std::to_string(pendingLine_) + "; two rows per individual), found id " + quoted(id) +
                           layout_.rowsHint(),
                       static_cast<long long>(layout_.idColumn) + 1);
        // Only the first row's population was recorded, so a different one on the second row
        // cannot be honoured and is refused.
        if (layout_.popColumn >= 0 && pop != pendingPop_)
            inputError(file_, line,
                       "the second row of " + pendingIndividual() + " has population " + quoted(pop) +
                           ", its first (line " + std::to_string(pendingLine_) + ") " + quoted(pendingPop_) +
                           layout_.rowsHint(),
                       static_cast<long long>(layout_.popColumn) + 1);
        for (std::size_t locus = 0; locus < layout_.loci; ++locus) {
            const int second = gene(locus, line, pendingCounted_);
            if (pendingCounted_) data_.loci[locus].addDiploid(firstGenes_[locus], second);
        }
        // The next row starts a new individual.
        pendingLine_ = 0;
    }

    // Call once, after the last row: an unpaired first row can only be recognised here.
    void finish() {
        if (pendingLine_)
            inputError(file_, pendingLine_,
                       pendingIndividual() + ": expected its second row (two rows per individual), found the end of the file" +
                           layout_.rowsHint());
        if (std::optional<std::string> note = ids_.note(file_, options_.uniqueIndividuals))
            data_.notes.push_back(std::move(*note));
        if (layout_.popColumn < 0) return;
        // Must come before the move below, which empties the list it checks.
        checkPopulationsFound(file_, options_.populations, populationsInFile_, false);
        data_.populationsInFile = std::move(populationsInFile_);
    }

private:
    // The individual whose first row waits for its second, as a diagnostic names it.
    std::string pendingIndividual() const {
        if (layout_.idColumn >= 0) return "individual " + quoted(pendingId_);
        return "the individual of line " + std::to_string(pendingLine_);
    }

    // Whether individual `id` of population `pop`, whose (first) row is `line`, counts; notes
    // the population, and the individual when it counts.
    bool startIndividual(std::string_view id, std::string_view pop, std::int64_t line) {
        // Stays -1 when there is no population column; `populationOf` is then left empty.
        std::int64_t population = -1;
        if (layout_.popColumn >= 0) {
            // Whether a population is wanted is decided at its first appearance and remembered. If
            // only B is wanted and the file has A then B, A keeps -1 and B gets index 0.
            const auto [where, added] = counted_.try_emplace(std::string(pop), -1);
            if (added) {
                populationsInFile_.emplace_back(pop);
                if (populationWanted(options_.populations, pop, 0, false)) {
                    where->second = static_cast<std::int64_t>(data_.populations.size());
                    data_.populations.emplace_back(pop);
                }
            }
            // Leaves before the id is recorded, so individuals of populations left out do not
            // enter `ids_`.
            if (where->second < 0) return false;
            population = where->second;
        }
        // Standing left of the &&, add() runs whatever the option says; a false from it drops the
        // individual only under `uniqueIndividuals`.
        if (!ids_.add(id, line) && options_.uniqueIndividuals) return false;
        // Past the last early return, so `populationOf` and `individualIds` grow together and the
        // same index means the same individual in both.
        if (population >= 0) data_.populationOf.push_back(static_cast<std::uint32_t>(population));
        data_.individualIds.emplace_back(id);
        return true;
    }

    // The allele number of genotype column `index`, or kMissingGene; checked even when not
    // counted.
    int gene(std::size_t index, std::int64_t line, bool counted) {
        const std::string_view code = fields_[layout_.columns.size() + index];
        // In the one-row form genotype columns 4 and 5 both give locus 2.
        const std::size_t locus = layout_.rows == 1 ? index / 2 : index;
        // Compared as text first, so that a missing code that is no number, such as NA, passes
        // before the integer check.
        if (code == missing_) return kMissingGene;
        const std::optional<long long> number = parseInteger(code);
        if (!number)
            inputError(file_, line,
                       "locus " + data_.loci[locus].name() + ": expected an integer allele code or the missing code " +
                           missing_ + ", found " + quoted(code),
                       static_cast<long long>(layout_.columns.size() + index) + 1);
        // Catches other spellings of a numeric missing code: -09 matches -9. If the missing code
        // is no number, `missingNumber_` is empty and cannot equal `number`, which holds a value
        // here.
        if (number == missingNumber_) return kMissingGene;
        return counted ? data_.loci[locus].allele(code) : kMissingGene;
    }

    std::string_view file_;
    const ReaderOptions& options_;
    const Layout& layout_;
    GenotypeData& data_;
    std::string missing_;
    std::optional<long long> missingNumber_;
    std::vector<std::string_view> fields_;
    // One slot per locus, filled by a first row and used up by its second; unused in the one-row
    // form.
    std::vector<int> firstGenes_;
    std::int64_t pendingLine_ = 0;  // line of the first row of an unpaired individual; 0: none
    std::string pendingId_;
    std::string pendingPop_;
    bool pendingCounted_ = false;
    std::unordered_map<std::string, std::int64_t> counted_;  // by population: its index among those read, or -1
    // In order of first appearance, including those the options leave out.
    std::vector<std::string> populationsInFile_;
    IndividualIds ids_;
};

}  // namespace

GenotypeData readStructure(TextInput& in, const ReaderOptions& options) {
    const std::string& fileName = in.name();
    GenotypeData data;
    data.format = GenotypeFormat::Structure;
    Layout layout = leadingColumns(options);
    // Refused before any line is read: a choice of populations cannot be applied without a column
    // to tell them by.
    if (!options.populations.empty() && layout.popColumn < 0)
        inputError(fileName, 0, "the file has no population column (see --structure-columns)");

    // Up to three lines ahead: a header and the first two data rows tell the layout.
    LineReader reader(in);
    std::vector<AheadLine> ahead;
    // The size is tested before next() is called; the other way round, a fourth line would be read
    // and lost. Blank lines do not count towards the three.
    while (ahead.size() < 3 && reader.next())
        if (!trim(reader.line()).empty()) ahead.push_back({std::string(reader.line()), reader.number()});
    if (ahead.empty()) inputError(fileName, 0, "no individuals: the file has no rows");

    // A header names the loci only, so it is shorter than a data row, and is not all numbers.
    std::vector<std::string> header;
    std::int64_t headerLine = 0;
    // A header can only be told by comparison with the row after it. "loc1 loc2" before "ind1 1
    // 120 124" has 2 fields against 4 and is not all integers, so it is one.
    if (ahead.size() >= 2) {
        std::vector<std::string_view> first;
        std::vector<std::string_view> second;
        splitBlanks(ahead[0].text, first);
        splitBlanks(ahead[1].text, second);
        if (first.size() < second.size() && anyNonInteger(first)) {
            // Copied into strings before the erase below destroys the text that `first` views.
            header.assign(first.begin(), first.end());
            headerLine = ahead[0].number;
            ahead.erase(ahead.begin());
        }
    }

    // A value other than 1 or 2 leaves the choice to the data. `ahead` still holds at least one
    // row here, since a header is removed only when another line follows it.
    layout.rows = options.structureRows == 1 || options.structureRows == 2
                      ? options.structureRows
                      : rowsFromData(fileName, layout, ahead, header);
    // Needs `layout.rows` from the statement above.
    data.loci = locusGenotypes(fileName, layout, ahead[0], header, headerLine);
    if (!layout.pairedId.empty())
        data.notes.push_back(fileName + ": read as two rows per individual (one gene copy a row), since its first two rows "
                                        "share the id " + quoted(layout.pairedId) + "; --structure-rows 1 reads one row "
                                        "per individual");

    RowReader rows(fileName, options, layout, data);
    // The lines held back go first, with their own numbers; the loop after this goes on from where
    // the same reader stopped, so no row is lost or read twice.
    for (const AheadLine& line : ahead) rows.row(line.text, line.number);
    while (reader.next())
        if (!trim(reader.line()).empty()) rows.row(reader.line(), reader.number());
    rows.finish();
    // Only after the last row, when no more genotypes will be added.
    for (LocusGenotypes& locus : data.loci) locus.finish();
    return data;
}

}  // namespace velkonar::genotypes
