// Compares the allele counts of what a reader read with a long allele-frequency table (columns locus, allele,
// count, frequency, a header row, the rows of a locus together, alleles in the order the
// tally puts them), or with counts a test gives.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <utility>
#include <fstream>
#include <string>
#include <vector>

#include "genotypes/genotype_data.h"
#include "genotypes/text_lines.h"
#include "support/compare.h"

namespace velkonar::testing {

using genotypes::AlleleTally;
using genotypes::GenotypeData;
using genotypes::LocusGenotypes;
using genotypes::parseInteger;
using genotypes::splitOn;

// What the comparison holds to besides counts and frequencies: the table may name the loci
// or label the alleles otherwise than the file read (GENEPOP codes alleles 01, 02, ...;
// STRUCTURE without a header names the loci L1, L2, ...).
enum class AlleleLabels {
    Ignored,
    SameNumber,  // the same number when both are numbers ("91" and "091"), else spelled alike
    Spelled,     // spelled alike
};
struct FrequencyLabels {
    bool locusNames = true;
    AlleleLabels alleles = AlleleLabels::Ignored;
};

struct ExpectedLocus {
    std::string name;
    std::vector<std::string> alleles;
    std::vector<long long> counts;
    std::vector<double> frequencies;
};

inline std::vector<ExpectedLocus> readFrequencyTsv(const std::string& path) {
    std::ifstream in(path);
    std::vector<ExpectedLocus> loci;
    if (!in) {
        ADD_FAILURE() << "cannot open " << path;
        return loci;
    }
    std::string line;
    std::vector<std::string_view> fields;
    std::getline(in, line);
    splitOn(line, '\t', fields);
    if (fields != std::vector<std::string_view>{"locus", "allele", "count", "frequency"}) {
        ADD_FAILURE() << path << ": unexpected header " << line;
        return loci;
    }
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        splitOn(line, '\t', fields);
        if (fields.size() != 4 || !parseInteger(fields[2])) {
            ADD_FAILURE() << path << ": malformed row " << line;
            return {};
        }
        if (loci.empty() || loci.back().name != fields[0]) loci.push_back({std::string(fields[0]), {}, {}, {}});
        loci.back().alleles.emplace_back(fields[1]);
        loci.back().counts.push_back(*parseInteger(fields[2]));
        loci.back().frequencies.push_back(std::stod(std::string(fields[3])));
    }
    return loci;
}

// The counts of one locus, comparable as a whole; alleles by label in the tally's order.
struct LocusCounts {
    std::string name;
    std::vector<std::pair<std::string, std::int64_t>> copies;
    std::int64_t typedIndividuals = 0;
    std::int64_t missingIndividuals = 0;
    std::int64_t completeDiploids = 0;
    std::int64_t heterozygotes = 0;
    bool operator==(const LocusCounts&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const LocusCounts& c) {
    out << c.name << ":";
    for (const auto& [label, n] : c.copies) out << " " << label << "x" << n;
    return out << " typed " << c.typedIndividuals << " missing " << c.missingIndividuals << " complete "
               << c.completeDiploids << " heterozygotes " << c.heterozygotes;
}

inline std::vector<LocusCounts> countsOf(const GenotypeData& data) {
    std::vector<LocusCounts> all;
    for (const LocusGenotypes& locus : data.loci) {
        const AlleleTally tally = locus.tally();
        LocusCounts c{locus.name(), {}, tally.typedIndividuals, tally.missingIndividuals,
                      tally.completeDiploids, tally.heterozygotes};
        for (int allele : locus.orderedAlleles())
            c.copies.emplace_back(locus.label(allele), tally.copies[static_cast<std::size_t>(allele)]);
        all.push_back(std::move(c));
    }
    return all;
}

inline void expectFrequenciesMatch(const GenotypeData& data, const std::string& tsvPath, double tolerance,
                                   FrequencyLabels labels = {}) {
    const std::vector<ExpectedLocus> expected = readFrequencyTsv(tsvPath);
    ASSERT_FALSE(expected.empty()) << tsvPath;
    ASSERT_EQ(data.loci.size(), expected.size()) << "number of loci";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const LocusGenotypes& locus = data.loci[i];
        const AlleleTally tally = locus.tally();
        const ExpectedLocus& want = expected[i];
        SCOPED_TRACE("locus " + std::to_string(i + 1) + " (" + want.name + ")");
        if (labels.locusNames) {
            EXPECT_EQ(locus.name(), want.name);
        }
        const std::vector<int> alleles = locus.orderedAlleles();
        ASSERT_EQ(alleles.size(), want.counts.size()) << "number of alleles";
        for (std::size_t a = 0; a < alleles.size(); ++a) {
            SCOPED_TRACE("allele " + std::to_string(a + 1) + " (" + want.alleles[a] + ")");
            const auto got = parseInteger(locus.label(alleles[a]));
            const std::int64_t copies = tally.copies[static_cast<std::size_t>(alleles[a])];
            const auto wanted = parseInteger(want.alleles[a]);
            if (labels.alleles == AlleleLabels::SameNumber && got && wanted) {
                EXPECT_EQ(*got, *wanted);
            } else if (labels.alleles != AlleleLabels::Ignored) {
                EXPECT_EQ(locus.label(alleles[a]), want.alleles[a]);
            }
            EXPECT_EQ(copies, want.counts[a]);
            EXPECT_NEAR(static_cast<double>(copies) / static_cast<double>(tally.typedCopies), want.frequencies[a],
                        tolerance);
        }
    }
}

}  // namespace velkonar::testing
