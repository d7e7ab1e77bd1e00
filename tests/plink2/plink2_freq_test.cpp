// plink2's own allele frequencies (--freq) of the PLINK fixtures against those velkonar init
// writes from the same filesets, allele by allele (plink2's ALT is matched by spelling), and
// its count of allele observations against init's gene copies. Built and registered only
// where plink2 is installed (scripts/setup.sh installs it).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/compare.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string data(const std::string& name) {
    return (fs::path(VELKONAR_SOURCE_DIR) / "tests/genotypes/data" / name).string();
}

std::string quotedForShell(const std::string& text) { return "'" + text + "'"; }

int run(const std::vector<std::string>& command, const fs::path& log) {
    std::string line;
    for (const std::string& word : command) line += quotedForShell(word) + " ";
    return std::system((line + ">" + quotedForShell(log.string()) + " 2>&1").c_str());
}

struct WrittenLocus {
    std::map<std::string, double> frequencyOf;  // by allele spelling
    long long copies = 0;
};

// The loci of an input file init wrote, by full name: the locus line's comment gives the
// full name (when shortened) and the gene copies, the frequency line's the alleles.
std::map<std::string, WrittenLocus> readWritten(const fs::path& path) {
    std::ifstream in(path);
    const std::string frequencies = "allele frequencies: alleles ";
    std::map<std::string, WrittenLocus> loci;
    std::string line, current;
    while (std::getline(in, line)) {
        // "NAME   locus N: [full name FULL, ]T of M WORD typed, C gene copies ..." (parsed by
        // hand: std::regex trips g++ 12's -Wmaybe-uninitialized under the sanitizers).
        std::istringstream words(line);
        std::string name, locusWord, number;
        if (words >> name >> locusWord >> number && locusWord == "locus" && number.back() == ':') {
            const std::size_t copiesAt = line.find(" gene copies");
            if (copiesAt != std::string::npos) {
                const std::size_t start = line.rfind(' ', copiesAt - 1) + 1;
                const std::string fullName = "full name ";
                const std::size_t fullAt = line.find(fullName);
                current = fullAt == std::string::npos
                              ? name
                              : line.substr(fullAt + fullName.size(),
                                            line.find(',', fullAt) - fullAt - fullName.size());
                loci[current].copies = std::stoll(line.substr(start, copiesAt - start));
                continue;
            }
        }
        const std::size_t at = line.find(frequencies);
        if (at == std::string::npos || current.empty()) continue;
        std::istringstream values(line.substr(0, at)), labels(line.substr(at + frequencies.size()));
        double value = 0;
        std::string label;
        while (values >> value && labels >> label) loci[current].frequencyOf[label] = value;
    }
    return loci;
}

class Plink2Frequencies : public ::testing::TestWithParam<const char*> {};

TEST_P(Plink2Frequencies, AreInitsFrequenciesOfTheFileset) {
    velkonar::testing::TemporaryFolder folder;
    const std::string fileset = data(GetParam());
    ASSERT_EQ(run({VELKONAR_PLINK2, "--bfile", fileset, "--freq", "--out", (folder / "plink2").string()},
                  folder / "plink2.log"),
              0);
    ASSERT_EQ(run({VELKONAR_BINARY, "init", fileset, "--min-typed", "1", "-o", (folder / "init.dat").string()},
                  folder / "init.log"),
              0);
    const std::map<std::string, WrittenLocus> written = readWritten(folder / "init.dat");
    ASSERT_FALSE(written.empty());

    std::ifstream afreq(folder / "plink2.afreq");
    std::string header;
    std::getline(afreq, header);
    ASSERT_EQ(header, "#CHROM\tID\tREF\tALT\tALT_FREQS\tOBS_CT");
    // The .afreq rows are the .bim's variants in order; init names one without id CHROM:POS.
    std::vector<std::string> names;
    std::ifstream bim(fileset + ".bim");
    for (std::string line; std::getline(bim, line);) {
        std::istringstream fields(line);
        std::string chrom, variant, centimorgans, position;
        fields >> chrom >> variant >> centimorgans >> position;
        names.push_back(variant == "." ? chrom + ":" + position : variant);
    }
    std::string chromosome, id, ref, alt;
    double altFrequency = 0;
    long long observed = 0;
    std::size_t compared = 0, rows = 0;
    while (afreq >> chromosome >> id >> ref >> alt >> altFrequency >> observed) {
        ASSERT_LT(rows, names.size());
        const std::string& name = names[rows++];
        SCOPED_TRACE(name);
        const auto locus = written.find(name);
        if (locus == written.end()) {
            // init leaves out a variant of one allele only.
            EXPECT_TRUE(altFrequency == 0.0 || altFrequency == 1.0) << "ALT_FREQS " << altFrequency;
            continue;
        }
        EXPECT_EQ(locus->second.copies, observed);
        const auto allele = locus->second.frequencyOf.find(alt);
        ASSERT_NE(allele, locus->second.frequencyOf.end()) << "ALT " << alt;
        EXPECT_NEAR(allele->second, altFrequency,
                    velkonar::testing::kSixSignificantDigits * altFrequency * velkonar::testing::kPrintedSlack);
        ++compared;
    }
    EXPECT_EQ(compared, written.size());
    EXPECT_EQ(rows, names.size());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Plink2Frequencies, ::testing::Values("yri-chr22", "families"),
                         [](const ::testing::TestParamInfo<const char*>& fixture) {
                             std::string name = fixture.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
