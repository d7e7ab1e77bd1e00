// velkonar pairs as a user runs it: the columns on a pair worked by hand, the rows of the
// real cats file under every filter, thread count and shard, and each refusal with its
// status and no file left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/program_run.h"
#include "cli/whole_run_util.h"
#include "support/compare.h"

namespace velkonar {
namespace {

using namespace wholerun;

// The path starts at the source folder because the program runs inside a temporary folder, where a
// path relative to the repository would not resolve.
std::string cats() {
    return (fs::path(VELKONAR_SOURCE_DIR) / "tests/genotypes/data/nancycats.gen").string();
}

// Five individuals at one locus of three alleles (frequencies 5/8, 2/8, 1/8); E untyped.
constexpr const char* kTiny = "tiny\nL1\nPop\nA, 0101\nB, 0101\nC, 0102\nD, 0203\nE, 0000\n";

// A tab-separated file read back as text. Cells stay strings so that NA can be compared as it is
// written; tests convert a cell to a number where they need one.
struct Table {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    // Finds the column by its header name. A name that is not in the header gives the position one
    // past the last column, and at() then throws std::out_of_range for a row as long as the
    // header, which fails the test instead of reading beyond the row.
    std::string column(std::size_t row, const std::string& name) const {
        const auto at = std::find(header.begin(), header.end(), name);
        return rows.at(row).at(static_cast<std::size_t>(at - header.begin()));
    }
};

// The first line becomes the header and the others the rows. An empty file gives an empty table,
// since lines[0] would not exist; the row count a test asserts next then reports it.
Table readTable(const fs::path& path) {
    Table t;
    const std::vector<std::string> lines = splitLines(readFile(path));
    if (lines.empty()) return t;
    t.header = splitTabs(lines[0]);
    for (std::size_t i = 1; i < lines.size(); ++i) t.rows.push_back(splitTabs(lines[i]));
    return t;
}

// The cats file runs in every test that needs real data; its ids repeat (colony numbers).
ProgramRun pairsOfCats(const fs::path& folder, std::vector<std::string> extra) {
    std::vector<std::string> args = {"pairs", cats(), "--number-ids"};
    args.insert(args.end(), extra.begin(), extra.end());
    return runProgram(folder, args);
}

// Five individuals make 10 pairs in the order AB, AC, AD, AE, BC, BD, BE, CD, CE, DE. The row
// numbers used below follow from that: 0 is AB, 7 is CD, and 3, 6, 8 and 9 are the pairs with E.
TEST(PairsCommand, ColumnsOfPairsWorkedByHand) {
    TempDir dir;
    writeFile(dir / "tiny.gen", kTiny);
    // --min-typed 1 keeps the single locus; without it the same genotypes are refused with "no
    // locus remains", as the refusals test shows. Error rate 0 lets the plain Hardy-Weinberg
    // formulas below hold with no error term.
    const ProgramRun run = runProgram(dir.path(), {"pairs", "tiny.gen", "--min-typed", "1",
                                                   "--error-rate", "0", "-o", "p.tsv"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Table t = readTable(dir / "p.tsv");
    const std::vector<std::string> header = {
        "id1", "id2", "loci", "log_lr", "log_threshold", "call", "threshold_method", "ml",
        "loglik_FS", "loglik_U", "loglik_HS", "r_LL", "r_QG", "r_R", "r_LR", "r_W"};
    EXPECT_EQ(t.header, header);
    ASSERT_EQ(t.rows.size(), 10u);  // every pair, in file order of the first, then the second
    EXPECT_EQ(t.rows[0][0] + t.rows[0][1], "AB");
    EXPECT_EQ(t.rows[9][0] + t.rows[9][1], "DE");
    // Hardy-Weinberg, no typing error: P_U = P(g1) P(g2); one gene IBD: A and B (aa, aa)
    // p^3; C and D (12, 23) p1 p2 p3; FS = k0 U + k1 IBD1 + k2 IBD2, HS = (U + IBD1) / 2.
    const double p1 = 5.0 / 8, p2 = 2.0 / 8, p3 = 1.0 / 8;
    // One pair worked by hand: its row, and the probability of its two genotypes when they share
    // no, one or two genes identical by descent. The likelihoods of all three relationships are
    // mixtures of these.
    struct Expected {
        std::size_t row;
        double u, ibd1, ibd2;
    };
    // For A and B, u = 0.625^4 = 0.1526, ibd1 = 0.2441 and ibd2 = 0.3906. For C and D, u = 4 x
    // 0.625 x 0.25^2 x 0.125 = 0.01953, and ibd1 = 0.625 x 0.25 x 0.125 is the same number; ibd2
    // is 0 because different genotypes cannot share both genes.
    const Expected cases[] = {{0, std::pow(p1, 4), std::pow(p1, 3), p1 * p1},
                              {7, 4 * p1 * p2 * p2 * p3, p1 * p2 * p3, 0.0}};
    for (const Expected& e : cases) {
        // Full sibs share 0, 1 or 2 genes with chances 1/4, 1/2 and 1/4, half sibs 0 or 1 with 1/2
        // each. For A and B this gives fs = 0.2579 and hs = 0.1984. For C and D fs is 0.75 u, so
        // log_lr is ln 0.75 = -0.288, a pair that speaks against full sibs.
        const double fs = 0.25 * e.u + 0.5 * e.ibd1 + 0.25 * e.ibd2, hs = 0.5 * (e.u + e.ibd1);
        EXPECT_TRUE(testing::isRelativelyClose(std::stod(t.column(e.row, "loglik_U")), std::log(e.u), testing::kShortSumRoundoff));
        EXPECT_TRUE(testing::isRelativelyClose(std::stod(t.column(e.row, "loglik_FS")), std::log(fs), testing::kShortSumRoundoff));
        EXPECT_TRUE(testing::isRelativelyClose(std::stod(t.column(e.row, "loglik_HS")), std::log(hs), testing::kShortSumRoundoff));
        EXPECT_TRUE(testing::isRelativelyClose(std::stod(t.column(e.row, "log_lr")), std::log(fs / e.u), testing::kShortSumRoundoff));
        EXPECT_EQ(t.column(e.row, "loci"), "1");
        EXPECT_EQ(t.column(e.row, "threshold_method"), "exact");
    }
    // Of the three likelihoods of A and B, 0.2579 for FS, 0.1984 for HS and 0.1526 for U, the
    // first is the largest.
    EXPECT_EQ(t.column(0, "ml"), "FS");
    EXPECT_EQ(t.column(0, "r_QG"), "1");  // identical genotypes
    // E is typed nowhere: loci 0 and NA in every other column, and a line saying so.
    for (std::size_t row : {3u, 6u, 8u, 9u}) {
        // E comes last in the file, so it is the second id of every pair it belongs to.
        EXPECT_EQ(t.rows[row][1], "E");
        EXPECT_EQ(t.rows[row][2], "0");
        for (std::size_t c = 3; c < header.size(); ++c) EXPECT_EQ(t.rows[row][c], "NA");
    }
    // An individual typed nowhere is reported on standard error but does not stop the run: the
    // status was 0 and its four pairs are still written and counted among the 10.
    EXPECT_NE(run.err.find("individual E is typed at none of the loci"), std::string::npos);
    EXPECT_NE(run.out.find("Individuals: 5\nLoci: 1\nPairs: 10\n"), std::string::npos) << run.out;
    // 0.05 x 10 false calls expected, none called: the warning.
    EXPECT_NE(run.out.find("Warning: more false calls are expected"), std::string::npos);
}

// Two diploids (Q1, Q2) and two haploids (D1, D2) are mixed in file order, so the rows are Q1D1,
// Q1D2, Q1Q2, D1D2, D1Q2, D2Q2. Row 4 has the haploid first, which shows that a pair counts in
// either order.
TEST(PairsCommand, DiploidHaploidRunsPairADiploidWithAHaploid) {
    TempDir dir;
    writeFile(dir / "dh.gen", "dh\nL1\nL2\nPop\nQ1, 0102 0303\nD1, 01 03\nD2, 02 01\nQ2, 0202 0103\n");
    const ProgramRun run = runProgram(dir.path(), {"pairs", "dh.gen", "--dyad", "DH", "--min-typed", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    // No -o was given, so the rows are in the default output, pairs.tsv.
    const Table t = readTable(dir / "pairs.tsv");
    ASSERT_EQ(t.rows.size(), 6u);
    EXPECT_EQ(t.header[8], "loglik_SB");  // DH's default relationships
    // Rows 2 and 3 pair two diploids and two haploids. Such pairs are no DH dyads, so they keep
    // their place in the file but use 0 loci.
    const std::pair<std::size_t, const char*> loci[] = {{0, "2"}, {2, "0"}, {3, "0"}, {4, "2"}};
    for (const auto& [row, count] : loci) EXPECT_EQ(t.rows[row][2], count) << row;
    EXPECT_EQ(t.column(0, "r_W"), "NA");  // Wang's estimator has no DH form
    EXPECT_NE(t.column(0, "r_QG"), "NA");
}

// Counts calls and threshold methods from the rows themselves and then looks for the same counts
// in the summary, so the TSV and the console text have to agree. The matrix is checked against the
// r_W column of the same run.
TEST(PairsCommand, CatsRowsSummaryAndMatrix) {
    TempDir dir;
    const ProgramRun run = pairsOfCats(dir.path(), {"-o", "all.tsv", "--matrix", "W", "w.tsv"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Table t = readTable(dir / "all.tsv");
    // 237 individuals give 237 x 236 / 2 = 27966 pairs, the number the summary must print below.
    ASSERT_EQ(t.rows.size(), 237u * 236u / 2u);
    std::size_t called = 0, exact = 0, saddlepoint = 0, everyLocus = 0;
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
        const std::string method = t.column(r, "threshold_method");
        // A comparison adds 1 when true and 0 when false.
        exact += method == "exact";
        saddlepoint += method == "saddlepoint";
        // The cats file has 9 loci, so "9" marks a pair typed at all of them.
        everyLocus += t.column(r, "loci") == "9";
        ASSERT_EQ(t.rows[r].size(), t.header.size());
        const double logLr = std::stod(t.column(r, "log_lr"));
        // The call goes to the first relationship only when log LR is strictly above the
        // threshold; a pair exactly at it stays U. std::stod throws on NA, so this also requires
        // that every pair of the cats file has a number in both columns.
        const bool first = logLr > std::stod(t.column(r, "log_threshold"));
        EXPECT_EQ(t.column(r, "call"), first ? "FS" : "U");
        called += first;
    }
    EXPECT_NE(run.out.find("Pairs: 27966\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Pairs called FS: " + std::to_string(called) + "\n"), std::string::npos);
    // 0.05 x 27966 = 1398.3 false calls are expected at the default significance.
    EXPECT_NE(run.out.find("(significance x pairs): 1398.3\n"), std::string::npos) << run.out;
    // Without a pair at the approximation the check of its count further down would compare
    // nothing but zeros.
    EXPECT_GT(saddlepoint, 0u);
    EXPECT_NE(run.out.find("(exact), for " + std::to_string(everyLocus) + " pairs typed at every locus\n"),
              std::string::npos);
    // Pairs typed at every locus have an exact threshold too and are reported on a line of their
    // own, so they are taken off the exact count here.
    EXPECT_NE(run.out.find("Other pairs: " + std::to_string(exact - everyLocus) + " at the exact threshold"),
              std::string::npos);
    EXPECT_NE(run.out.find(", " + std::to_string(saddlepoint) + " at the saddlepoint approximation"),
              std::string::npos);
    EXPECT_NE(run.out.find("r_W "), std::string::npos);
    // The matrix: the r_W column, symmetric, NA on the diagonal.
    const Table m = readTable(dir / "w.tsv");
    // One column for the row ids, under an empty heading, and 237 for the individuals.
    ASSERT_EQ(m.header.size(), 238u);
    EXPECT_EQ(m.header[0], "");
    ASSERT_EQ(m.rows.size(), 237u);
    EXPECT_EQ(m.rows[0][1], "NA");
    EXPECT_EQ(m.rows[0][0], "1_1");
    EXPECT_EQ(m.header[2], "1_2");
    // Compares every 97th pair, 289 of the 27966, which spreads the sample over the whole matrix.
    for (std::size_t r = 0; r < t.rows.size(); r += 97) {
        // --number-ids appends the individual's position in the file after an underscore, counted
        // from 1, so "1_2" is index 1. Matrix columns are one further on, because column 0 holds
        // the ids; hence j + 1 and i + 1 below.
        const std::size_t i = std::stoul(t.rows[r][0].substr(t.rows[r][0].find('_') + 1)) - 1;
        const std::size_t j = std::stoul(t.rows[r][1].substr(t.rows[r][1].find('_') + 1)) - 1;
        EXPECT_EQ(m.rows[i][j + 1], t.column(r, "r_W"));
        EXPECT_EQ(m.rows[j][i + 1], t.column(r, "r_W"));
    }
}

// The precision of each weighted estimate that the summary prints is the run's multilocus
// WRMSD value for the same loci, the run made from the input file init writes of the same
// genotypes; the plain multilocus export has no such column.
TEST(PairsCommand, SummaryPrecisionsAreTheRunsWeightedPrecisions) {
    // init, the run and pairs must all see the same individuals and loci for their precisions to
    // be comparable, so init and pairs get the same population and --min-typed, and the run reads
    // the file init wrote.
    TempDir dir;
    const std::vector<std::string> colony = {"--population", "9", "--min-typed", "2"};
    std::vector<std::string> init = {"init", cats(), "--results", "c.out", "-o", "c.dat"};
    init.insert(init.end(), colony.begin(), colony.end());
    ASSERT_EQ(runProgram(dir.path(), init).status, 0);
    // The order matters: both passes write all.tsv, and the second, with --extra-measures, leaves
    // the version that has the WRMSD columns read after the loop.
    for (const bool extra : {false, true}) {
        std::vector<std::string> args = {"--batch", "--quiet", "--tsv-multilocus", "all.tsv", "c.dat"};
        if (extra) args.push_back("--extra-measures");
        const ProgramRun run = runProgram(dir.path(), args);
        ASSERT_EQ(run.status, 0) << run.err;
        const Table all = readTable(dir / "all.tsv");
        EXPECT_EQ(std::count(all.header.begin(), all.header.end(), "WRMSD_LL"), extra ? 1 : 0);
    }
    const Table all = readTable(dir / "all.tsv");
    std::vector<std::string> args = {"pairs", cats(), "--number-ids", "-o", "p.tsv"};
    args.insert(args.end(), colony.begin(), colony.end());
    const ProgramRun pairs = runProgram(dir.path(), args);
    ASSERT_EQ(pairs.status, 0) << pairs.err;
    for (const char* estimator : {"LL", "QG", "R", "LR", "W"}) {
        SCOPED_TRACE(estimator);
        // The space after the name makes the match end there, so a longer name that begins the
        // same way is not taken for this one.
        const std::string lead = std::string("  r_") + estimator + " ";
        const std::size_t at = pairs.out.find(lead);
        ASSERT_NE(at, std::string::npos) << pairs.out;
        // Cuts out the summary line that starts at the match; its first word is the estimator's
        // name and its second the precision.
        const std::vector<std::string> printed = words(pairs.out.substr(at, pairs.out.find('\n', at) - at));
        ASSERT_GE(printed.size(), 2u);
        // The printed value is compared with this one within a tolerance that scales with it,
        // since a fixed number of significant digits is a relative precision.
        const double exported = std::stod(all.column(0, std::string("WRMSD_") + estimator));
        const double sum = std::stod(all.column(0, std::string("RMSD_") + estimator));
        // Printed to 6 significant digits; typing errors keep it below the sum.
        EXPECT_NEAR(std::stod(printed[1]), exported, testing::quotedDecimals(5) * exported);
        EXPECT_LT(exported, sum);
    }
}

// The single-threaded run without filters is the reference. Thread counts and joined shards must
// reproduce it byte for byte, and each filter must give the subset of its lines picked out here.
TEST(PairsCommand, FiltersThreadsAndShardsKeepTheRowsOfTheWholeRun) {
    TempDir dir;
    ASSERT_EQ(pairsOfCats(dir.path(), {"-o", "all.tsv", "--threads", "1"}).status, 0);
    const std::string all = readFile(dir / "all.tsv");
    ASSERT_EQ(pairsOfCats(dir.path(), {"-o", "four.tsv", "--threads", "4"}).status, 0);
    EXPECT_EQ(readFile(dir / "four.tsv"), all);

    // Shards in order, headers after the first dropped, are the whole run byte for byte.
    std::string joined;
    for (int k = 1; k <= 3; ++k) {
        const std::string name = "part" + std::to_string(k) + ".tsv";
        const ProgramRun part = pairsOfCats(dir.path(), {"-o", name, "--part", std::to_string(k) + "/3"});
        ASSERT_EQ(part.status, 0) << part.err;
        const std::string text = readFile(dir / name);
        // The first part keeps its header line; from the later ones everything up to and including
        // the first line end is dropped.
        joined += k == 1 ? text : text.substr(text.find('\n') + 1);
    }
    EXPECT_EQ(joined, all);

    // Each filter keeps exactly the rows of the whole run that pass it, in order.
    const std::vector<std::string> lines = splitLines(all);
    // Positions of log_lr and call in the header. They are constants known at compile time, so the
    // lambdas below can use them without capturing them.
    const std::size_t logLr = 3, call = 5;
    struct Filter {
        std::vector<std::string> options;
        // A plain function pointer, to which a lambda converts only if it captures nothing.
        bool (*keeps)(const std::vector<std::string>& row);
    };
    const Filter filters[] = {
        {{"--called-only"}, [](const std::vector<std::string>& row) { return row[call] == "FS"; }},
        {{"--min-log-lr", "2.5"}, [](const std::vector<std::string>& row) { return std::stod(row[logLr]) > 2.5; }},
        {{"--called-only", "--min-log-lr", "4"},
         [](const std::vector<std::string>& row) { return row[call] == "FS" && std::stod(row[logLr]) > 4; }}};
    for (const Filter& f : filters) {
        std::vector<std::string> options = {"-o", "f.tsv"};
        options.insert(options.end(), f.options.begin(), f.options.end());
        const ProgramRun run = pairsOfCats(dir.path(), options);
        ASSERT_EQ(run.status, 0) << run.err;
        // The expected file is put together from the unparsed lines of the whole run, so a
        // filtered row that is formatted differently fails as well as a missing one.
        std::string expected = lines[0] + "\n";
        std::size_t kept = 0;
        for (std::size_t i = 1; i < lines.size(); ++i)
            if (f.keeps(splitTabs(lines[i]))) {
                expected += lines[i] + "\n";
                ++kept;
            }
        // A filter that kept nothing would compare two bare headers and prove little.
        EXPECT_GT(kept, 0u);
        EXPECT_EQ(readFile(dir / "f.tsv"), expected) << f.options[0];
        EXPECT_NE(run.out.find(": " + std::to_string(kept) + " rows"), std::string::npos) << run.out;
    }
}

// Biallelic SNPs (two-bit codes, where the scan decides unwritten pairs from log LR alone):
// `individuals` unrelated but for a full sib of every fifth, `missing` calls ./., from a
// fixed seed.
std::string snpVcf(int individuals, int loci, double missing) {
    // A 64-bit generator whose unsigned arithmetic wraps around by definition, so every run builds
    // the same file. The shift keeps the upper 53 bits and the divisor is 2^53, which gives
    // numbers from 0 up to but not including 1, all exact in a double.
    std::uint64_t state = 12345;
    auto uniform = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    std::string text = "##fileformat=VCFv4.2\n#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
    for (int i = 0; i < individuals; ++i) text += "\ts" + std::to_string(i + 1);
    text += "\n";
    for (int l = 0; l < loci; ++l) {
        // The chance that a gene is the ALT allele, from 0.1 to 0.9, drawn anew for each locus.
        const double p = 0.1 + 0.8 * uniform();
        text += "1\t" + std::to_string(100 * (l + 1)) + "\tsnp" + std::to_string(l + 1) + "\tA\tG\t.\tPASS\t.\tGT";
        // Four parental genes, entries 0 and 1 of one parent and 2 and 3 of the other. They are
        // declared outside the loop over individuals because a pair of sibs has to draw from the
        // same four.
        int parents[4] = {};
        for (int i = 0; i < individuals; ++i) {
            int a, b;
            // Individuals 0 and 1 of each group of five are the full sibs: the first draws the
            // parents' genes, the second reuses them. The other three are unrelated. With 60
            // individuals that makes 12 sib pairs.
            if (i % 5 <= 1) {
                if (i % 5 == 0)
                    for (int& x : parents) x = uniform() < p;
                // One gene comes from each parent. Drawing a and b in separate statements fixes
                // the order in which the generator is used.
                a = parents[uniform() < 0.5 ? 0 : 1];
                b = parents[uniform() < 0.5 ? 2 : 3];
            } else {
                a = uniform() < p;
                b = uniform() < p;
            }
            // The draw for a missing call is made even when `missing` is 0, where it can never
            // succeed. The generator therefore advances equally for any rate, and the files with
            // and without missing calls differ in nothing but the calls replaced by ./. .
            text += uniform() < missing ? "\t./." : a + b == 0 ? "\t0/0" : a + b == 1 ? "\t0/1" : "\t1/1";
        }
        text += "\n";
    }
    return text;
}

// The filters on SNPs keep the rows of the whole run that pass them, and the summary counts
// every pair as the whole run does, without missing calls (one threshold) and with them
// (typed sets of their own, most at the saddlepoint); --timing adds its line alone.
TEST(PairsCommand, FiltersOnSnpsDecideEveryPairAsTheWholeRun) {
    // 60 individuals give 1770 pairs. Each rate of missing calls gets its own whole run, against
    // which three filtered runs are compared.
    for (const double missing : {0.0, 0.03}) {
        SCOPED_TRACE(::testing::Message() << "missing " << missing);
        TempDir dir;
        writeFile(dir / "snp.vcf", snpVcf(60, 120, missing));
        const std::vector<std::string> common = {"pairs", "snp.vcf", "--significance", "0.001", "--threads", "3"};
        auto run = [&](std::vector<std::string> extra) {
            std::vector<std::string> args = common;
            args.insert(args.end(), extra.begin(), extra.end());
            return runProgram(dir.path(), args);
        };
        const ProgramRun whole = run({"-o", "all.tsv"});
        ASSERT_EQ(whole.status, 0) << whole.err;
        const std::vector<std::string> lines = splitLines(readFile(dir / "all.tsv"));
        std::vector<double> logLr;
        // Column 3 is log_lr; the loop starts at 1 to pass over the header.
        for (std::size_t i = 1; i < lines.size(); ++i) logLr.push_back(std::stod(splitTabs(lines[i])[3]));
        std::sort(logLr.begin(), logLr.end());
        // A bound among the unrelated pairs, so that it drops some pairs and keeps others.
        const std::string median = std::to_string(logLr[logLr.size() / 2]);
        // Besides its options a filter says which conditions the expected rows must meet. When
        // bounded is set, the last option has to be the bound, because it is read back from there.
        struct Filter {
            std::vector<std::string> options;
            bool calledOnly;
            bool bounded;
        };
        const Filter filters[] = {{{"--called-only", "--timing"}, true, false},
                                  {{"--min-log-lr", median}, false, true},
                                  {{"--called-only", "--min-log-lr", "-1e9"}, true, true}};
        for (const Filter& f : filters) {
            std::vector<std::string> options = {"-o", "f.tsv"};
            options.insert(options.end(), f.options.begin(), f.options.end());
            const ProgramRun filtered = run(options);
            ASSERT_EQ(filtered.status, 0) << filtered.err;
            // The bound is parsed from the same text the program receives, so the rounding done by
            // std::to_string shifts both sides alike. Without a bound, minus infinity lets every
            // finite log LR through.
            const double bound = f.bounded ? std::stod(f.options.back()) : -HUGE_VAL;
            std::string expected = lines[0] + "\n";
            std::size_t kept = 0;
            for (std::size_t i = 1; i < lines.size(); ++i) {
                const std::vector<std::string> row = splitTabs(lines[i]);
                // Both conditions must hold, and the bound is strict. The filter with -1e9 is the
                // case where a bound is given but drops nothing, so that --called-only alone
                // decides.
                if ((!f.calledOnly || row[5] == "FS") && std::stod(row[3]) > bound) {
                    expected += lines[i] + "\n";
                    ++kept;
                }
            }
            EXPECT_GT(kept, 0u) << f.options[0];
            EXPECT_EQ(readFile(dir / "f.tsv"), expected) << f.options[0];
            // The summary as the whole run's but for the rows written.
            std::vector<std::string> a = splitLines(whole.out), b = splitLines(filtered.out);
            ASSERT_EQ(a.size(), b.size());
            // The last line names the file and the rows written. It is checked here and then taken
            // off both outputs, since it is the one line in which a filtered run may differ.
            EXPECT_EQ(b.back(), "Wrote f.tsv: " + std::to_string(kept) + " rows");
            a.pop_back();
            b.pop_back();
            EXPECT_EQ(a, b) << f.options[0];
            // True for the first filter alone, the one that ends in --timing.
            if (f.options.back() == "--timing") {
                const std::vector<std::string> err = splitLines(filtered.err);
                // Standard error must hold exactly one line more than that of the whole run, and
                // the timing line has to be the last.
                ASSERT_EQ(err.size(), splitLines(whole.err).size() + 1) << filtered.err;
                EXPECT_EQ(err.back().rfind("velkonar pairs: timing: reading ", 0), 0u) << err.back();
                for (const char* stage : {" s, run ", " s, tables and thresholds ", " s, pair scan ",
                                          " s, writing ", " s, total "})
                    EXPECT_NE(err.back().find(stage), std::string::npos) << stage;
            } else {
                EXPECT_EQ(filtered.err, whole.err);
            }
        }
    }
}

// The search goes on one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The sum of the histogram's bars, data-count="N" on each.
long long barSum(const std::string& html) {
    long long sum = 0;
    const std::string key = "<rect class=\"bar\" data-count=\"";
    // std::stoll reads the digits that follow the key and stops at the closing quote of the
    // attribute.
    for (std::size_t at = html.find(key); at != std::string::npos; at = html.find(key, at + 1))
        sum += std::stoll(html.substr(at + key.size()));
    return sum;
}

// The page beside the TSV changes nothing of it, reads the same at any thread count, and
// covers the pairs scanned (a shard's, every one whatever the filter).
TEST(PairsCommand, HtmlPageBesideTheSameTsvAtAnyThreadCount) {
    TempDir dir;
    // The reference is a run without --html, so a page that disturbed the TSV would show up at
    // either thread count.
    ASSERT_EQ(pairsOfCats(dir.path(), {"-o", "plain.tsv"}).status, 0);
    std::vector<std::string> pages;
    for (const char* threads : {"1", "4"}) {
        // Both runs write to the same file names, so a name shown on the page cannot make the two
        // pages differ.
        const ProgramRun run = pairsOfCats(dir.path(), {"-o", "p.tsv", "--html", "p.html", "--threads", threads});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readFile(dir / "p.tsv"), readFile(dir / "plain.tsv"));
        pages.push_back(readFile(dir / "p.html"));
    }
    EXPECT_EQ(pages[0], pages[1]);
    EXPECT_EQ(barSum(pages[0]), 237LL * 236 / 2);
    EXPECT_EQ(occurrences(pages[0], "<tr data-order="), 1546u);  // the pairs called FS

    const ProgramRun part = pairsOfCats(dir.path(), {"-o", "c.tsv", "--html", "c.html", "--part", "2/3", "--called-only"});
    ASSERT_EQ(part.status, 0) << part.err;
    const std::string html = readFile(dir / "c.html");
    const std::size_t pairs = 237u * 236u / 2u;
    // The part runs from pair 27966 / 3 = 9322 up to 27966 x 2 / 3 = 18644, which is 9322 pairs.
    // Multiplying before dividing makes the end of one part the start of the next even where the
    // total does not divide evenly.
    const long long shard = static_cast<long long>(pairs * 2 / 3 - pairs / 3);
    EXPECT_EQ(barSum(html), shard);
    EXPECT_NE(html.find("(part 2 of 3 of the " + std::to_string(pairs) + ")"), std::string::npos);
    EXPECT_NE(html.find("every pair scanned, whatever --called-only keeps in the TSV"), std::string::npos);
    // The page lists the pairs called, and --called-only writes just those to the TSV, so the
    // counts agree once the header line is taken off.
    EXPECT_EQ(occurrences(html, "<tr data-order="), splitLines(readFile(dir / "c.tsv")).size() - 1);
}

TEST(PairsCommand, GivenFrequenciesMatchAllelesBySpelling) {
    TempDir dir;
    writeFile(dir / "tiny.gen", kTiny);
    // "1" is the file's "01"; the table's order is not the file's; L2 is not in the file.
    writeFile(dir / "f.tsv", "locus\tallele\tfrequency\nL1\t02\t0.3\nL1\t1\t0.5\nL1\t3\t0.2\n"
                             "L2\t1\t1\n");
    const ProgramRun run = runProgram(dir.path(), {"pairs", "tiny.gen", "--frequencies", "f.tsv",
                                                   "--error-rate", "0", "-o", "p.tsv"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Table t = readTable(dir / "p.tsv");
    ASSERT_EQ(t.rows.size(), 10u);
    // Given frequencies replace the 5/8, 2/8 and 1/8 that the genotypes themselves would give. The
    // expected values are then ln 0.5^4 = -2.773 for A with B and ln(4 x 0.5 x 0.3^2 x 0.2) = ln
    // 0.036 = -3.324 for C with D.
    const double p1 = 0.5, p2 = 0.3, p3 = 0.2;
    EXPECT_TRUE(testing::isRelativelyClose(std::stod(t.column(0, "loglik_U")), 4 * std::log(p1),
                                           testing::kShortSumRoundoff));
    EXPECT_TRUE(testing::isRelativelyClose(std::stod(t.column(7, "loglik_U")),
                                           std::log(4 * p1 * p2 * p2 * p3), testing::kShortSumRoundoff));

    // An input file written by init gives the run of the estimated frequencies, byte for
    // byte (its allele spellings are in init's comments).
    ASSERT_EQ(pairsOfCats(dir.path(), {"-o", "estimated.tsv"}).status, 0);
    // init estimates the frequencies from the same genotypes, so reading them back must reproduce
    // the run that estimated them itself.
    ASSERT_EQ(runProgram(dir.path(), {"init", cats(), "-o", "cats.dat"}).status, 0);
    const ProgramRun fromInput = pairsOfCats(dir.path(), {"-o", "given.tsv", "--frequencies", "cats.dat"});
    ASSERT_EQ(fromInput.status, 0) << fromInput.err;
    EXPECT_EQ(readFile(dir / "given.tsv"), readFile(dir / "estimated.tsv"));
}

// With --lr-test accurate a pair typed at every locus is called at the run's accurate
// multilocus threshold, which differs from the specified binned one.
TEST(PairsCommand, AccurateTestGivesTheRunsAccurateThreshold) {
    // One input file written by init serves the run and the pairs command under both tests, so
    // their frequencies and settings are the same and --lr-test is the one thing that changes.
    TempDir dir;
    ASSERT_EQ(runProgram(dir.path(), {"init", cats(), "-o", "cats.dat"}).status, 0);
    std::vector<double> thresholds;
    for (const char* test : {"specified", "accurate"}) {
        SCOPED_TRACE(test);
        const ProgramRun run = runProgram(
            dir.path(), {"--batch", "-q", "--lr-test", test, "--tsv-multilocus", "m.tsv", "cats.dat"});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> m = splitLines(readFile(dir / "m.tsv"));
        const std::vector<std::string> header = splitTabs(m[0]), values = splitTabs(m[1]);
        const auto at = std::find(header.begin(), header.end(), "Threshold") - header.begin();
        const double runThreshold = std::stod(values[static_cast<std::size_t>(at)]);
        ASSERT_EQ(pairsOfCats(dir.path(), {"-o", "p.tsv", "--frequencies", "cats.dat", "--lr-test", test})
                      .status,
                  0);
        const Table t = readTable(dir / "p.tsv");
        bool found = false;
        // Stops at the first pair typed at all 9 loci.
        for (std::size_t r = 0; r < t.rows.size() && !found; ++r) {
            if (t.column(r, "loci") != "9") continue;
            found = true;
            // The run exports the threshold on the scale of the likelihood ratio, the pairs table
            // its natural logarithm.
            EXPECT_TRUE(testing::isRelativelyClose(std::stod(t.column(r, "log_threshold")),
                                                   std::log(runThreshold), testing::kShortSumRoundoff));
        }
        // Without this the test would pass silently if no row had all loci typed.
        EXPECT_TRUE(found);
        thresholds.push_back(runThreshold);
    }
    // Equal thresholds would mean that the comparison above could not tell whether pairs had
    // heeded --lr-test at all.
    EXPECT_NE(thresholds[0], thresholds[1]);
}

TEST(PairsCommand, RefusalsSayWhyAndLeaveNoFile) {
    // A refusal: a label for the failure message, the arguments, the exit status and a piece of
    // the text on standard error. Across the cases below, status 1 goes with input data that
    // cannot be used, 2 with options that are wrong or do not fit together, and 5 with output that
    // cannot be written or memory that is not allowed.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const std::string genotypes = cats();
    // The ids of the cats file repeat, which the first case refuses. The other cases on that file
    // pass --number-ids, so that they get as far as the refusal they are meant to test.
    const Case cases[] = {
        {"repeated ids", {"pairs", genotypes}, 1, "could not be told apart: 1 (individuals 1, 2, 3, 4 and 6 more), 2 (individuals 11,"},
        {"shard out of range", {"pairs", genotypes, "--number-ids", "--part", "4/3"}, 2, "--part: 4/3 is out of range"},
        {"shard not K/N", {"pairs", genotypes, "--number-ids", "--part", "2"}, 2, "--part: \"2\" is not K/N"},
        {"unknown estimator", {"pairs", genotypes, "--number-ids", "--matrix", "XY", "m.tsv"}, 2, "--matrix: \"XY\" is not an estimator"},
        {"matrix of a shard", {"pairs", genotypes, "--number-ids", "--part", "1/2", "--matrix", "W", "m.tsv"}, 2, "cannot be given with --part"},
        {"significance", {"pairs", genotypes, "--number-ids", "--significance", "1.5"}, 2, "--significance: must lie between 0 and 1"},
        {"relationship twice", {"pairs", genotypes, "--number-ids", "--relationships", "FS,U,FS"}, 2, "the same relationship"},
        {"output is the input", {"pairs", "in.gen", "--number-ids", "-o", "in.gen"}, 2, "are the same file"},
        {"no output folder", {"pairs", genotypes, "--number-ids", "-o", "no/such/p.tsv"}, 5, "cannot write no/such/p.tsv"},
        {"page is the TSV", {"pairs", genotypes, "--number-ids", "--html", "pairs.tsv"}, 2, "are the same file"},
        {"page is the input", {"pairs", "in.gen", "--html", "in.gen"}, 2, "are the same file"},
        {"no page folder", {"pairs", genotypes, "--number-ids", "--html", "no/such/p.html"}, 5, "cannot write no/such/p.html"},
        {"memory", {"pairs", genotypes, "--number-ids", "--max-memory", "10K"}, 5, "not enough memory"},
        {"frequency table", {"pairs", "f.tsv"}, 1, "a frequency table holds no individuals"},
        {"haploid in DD", {"pairs", "h.gen", "--min-typed", "1"}, 1, "individual B at locus L1: a haploid call, which DD dyads cannot take"},
        {"no locus", {"pairs", "in.gen"}, 1, "no locus remains"},
        {"diploid in HH", {"pairs", "h.gen", "--dyad", "HH", "--min-typed", "1"}, 1,
         "individual A at locus L1: a diploid call, which HH dyads cannot take"},
        {"locus without frequencies", {"pairs", "in.gen", "--frequencies", "other.tsv"}, 1,
         "other.tsv: no frequencies for 1 locus of in.gen: L1"},
        {"allele of frequency 0", {"pairs", "in.gen", "--frequencies", "zero.tsv"}, 1,
         "locus L1: allele 03 of individual D has no frequency (or frequency 0) in zero.tsv"},
        {"settings beside an input file", {"pairs", "in.gen", "--frequencies", "run.dat", "--relationships", "PO,U"}, 2,
         "--relationships: the run settings come from the input file run.dat"},
        {"rescale without frequencies", {"pairs", "in.gen", "--rescale"}, 2, "--rescale: only with --frequencies"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        writeFile(dir / "in.gen", kTiny);
        // Holds diploid and haploid calls at one locus, so the same file is refused both for DD
        // dyads, at B, and for HH dyads, at A.
        writeFile(dir / "h.gen", "haploid\nL1\nPop\nA, 0102\nB, 03\nC, 0203\n");
        writeFile(dir / "f.tsv", "locus\tallele\tfrequency\nL1\t1\t0.5\nL1\t2\t0.5\n");
        writeFile(dir / "other.tsv", "locus\tallele\tfrequency\nL2\t1\t0.5\nL2\t2\t0.5\n");
        // Allele 3 is listed with frequency 0 and D carries it (0203), which makes D the
        // individual named in the message.
        writeFile(dir / "zero.tsv", "locus\tallele\tfrequency\nL1\t1\t0.5\nL1\t2\t0.5\nL1\t3\t0\n");
        writeFile(dir / "run.dat", readFile(fs::path(VELKONAR_SOURCE_DIR) / "examples/cats-dd/VELKONAR.DAT"));
        // Taken after the inputs are written and before the program runs, so a file the refused
        // run leaves behind, temporary or not, makes the two listings differ.
        const std::vector<std::string> before = listFolder(dir.path());
        const ProgramRun run = runProgram(dir.path(), c.args);
        EXPECT_EQ(run.status, c.status) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
        EXPECT_EQ(listFolder(dir.path()), before) << c.what;
    }
}

TEST(PairsCommand, HelpNamesTheColumnsAndStatusesAsTheReadmeShowsIt) {
    TempDir dir;
    const ProgramRun run = runProgram(dir.path(), {"pairs", "--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* text : {"--called-only", "--min-log-lr", "--part", "--matrix", "--relationships",
                             "threshold_method", "saddlepoint", "Exit status"})
        EXPECT_NE(run.out.find(text), std::string::npos) << text;
    // The README shows the help as it is.
    const std::string readme = readFile(fs::path(VELKONAR_SOURCE_DIR) / "README.md");
    // The search text ends with the opening code fence, so the search two lines down, starting
    // from the same place, finds that fence; adding 4 steps over its three backticks and line end
    // to the first character of the help.
    const std::size_t intro = readme.find("Its `--help`:\n\n```\n");
    ASSERT_NE(intro, std::string::npos);
    const std::size_t start = readme.find("```\n", intro) + 4;
    // Line ends at the very end are dropped on both sides, so the text before the closing fence
    // and the program's output may differ in them and in nothing else.
    const auto withoutLastLineEnds = [](std::string text) {
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    };
    EXPECT_EQ(withoutLastLineEnds(readme.substr(start, readme.find("```\n", start) - start)),
              withoutLastLineEnds(run.out));
}

}  // namespace
}  // namespace velkonar
