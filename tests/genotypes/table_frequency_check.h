// Compares the tallies a reader gave with a table of allele counts and frequencies written
// by another program (columns locus, allele, count, frequency; tab separated), read here with
// nothing of the readers' own code.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "genotypes/genotype_data.h"

namespace velkonar::genotypes::table_check {

struct ExpectedAllele {
    std::string label;
    long long count = 0;
    double frequency = 0.0;
};

struct ExpectedLocus {
    std::string name;
    std::vector<ExpectedAllele> alleles;  // in the table's order
};

inline std::vector<ExpectedLocus> readCountTable(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << "cannot open " << path;
    std::vector<ExpectedLocus> loci;
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::istringstream cells(line);
        std::string locus, allele, count, frequency;
        std::getline(cells, locus, '\t');
        std::getline(cells, allele, '\t');
        std::getline(cells, count, '\t');
        std::getline(cells, frequency, '\t');
        if (loci.empty() || loci.back().name != locus) loci.push_back({locus, {}});
        loci.back().alleles.push_back({allele, std::atoll(count.c_str()), std::strtod(frequency.c_str(), nullptr)});
    }
    return loci;
}

// Per locus, in orderedAlleles() order: the same labels, the same counts, and the frequency
// copies / typed copies within 1e-12 of the table's.
inline void expectTableMatchesFrequencies(const GenotypeData& data, const std::string& tablePath) {
    const std::vector<ExpectedLocus> expected = readCountTable(tablePath);
    ASSERT_EQ(data.loci.size(), expected.size());
    for (std::size_t l = 0; l < expected.size(); ++l) {
        const LocusTally& tally = data.loci[l];
        const ExpectedLocus& want = expected[l];
        SCOPED_TRACE("locus " + want.name);
        EXPECT_EQ(tally.name(), want.name);
        const std::vector<int> order = tally.orderedAlleles();
        ASSERT_EQ(order.size(), want.alleles.size());
        for (std::size_t a = 0; a < order.size(); ++a) {
            const ExpectedAllele& allele = want.alleles[a];
            EXPECT_EQ(tally.label(order[a]), allele.label);
            EXPECT_EQ(tally.copies(order[a]), allele.count) << "allele " << allele.label;
            EXPECT_NEAR(static_cast<double>(tally.copies(order[a])) / static_cast<double>(tally.typedCopies()),
                        allele.frequency, 1e-12)
                << "allele " << allele.label;
        }
    }
}

}  // namespace velkonar::genotypes::table_check
