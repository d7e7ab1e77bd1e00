// The files of a panel design: the TSV's rows and target rows, the plot and the input file
// of one panel, read back against the panel.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "cli/whole_run_util.h"
#include "common/text.h"
#include "input_file/input.h"
#include "lrtest/combination.h"
#include "panel/panel_fixture.h"
#include "report/panel_files.h"

namespace velkonar {
namespace {

using namespace panelfixture;
using wholerun::splitLines;
using wholerun::splitTabs;

// The tags of an XML text nest and close (no parser needed for the little the plot uses).
bool wellFormed(const std::string& text) {
    // Names of the elements opened and not yet closed, innermost last; a closing tag has to name
    // the last one.
    std::vector<std::string> open;
    std::size_t at = 0;
    while ((at = text.find('<', at)) != std::string::npos) {
        const std::size_t end = text.find('>', at);
        if (end == std::string::npos) return false;
        const std::string tag = text.substr(at + 1, end - at - 1);
        at = end + 1;
        if (tag.empty() || tag[0] == '?' || tag[0] == '!') continue;
        if (std::count(tag.begin(), tag.end(), '"') % 2 != 0) return false;
        if (tag.back() == '/') continue;
        // The name runs from after a leading slash to the next blank or slash. The search starts
        // at index 1 so that the slash of a closing tag does not end the name at once. For /svg
        // nothing is found, and npos minus 1 is still a count that substr cuts to the end of the
        // tag, giving svg.
        const std::string name = tag.substr(tag[0] == '/' ? 1 : 0, tag.find_first_of(" /", 1) - (tag[0] == '/' ? 1 : 0));
        if (tag[0] != '/') {
            open.push_back(name);
        } else {
            if (open.empty() || open.back() != name) return false;
            open.pop_back();
        }
    }
    return open.empty();
}

// Finds a double-quoted attribute by the blank before its name, so asking for d does not match the
// end of id. The value starts name.size() + 3 characters on, past the blank, the equals sign and
// the opening quote: 4 characters for x. A missing attribute gives an empty string, on which
// std::stod in the callers throws.
std::string attribute(const std::string& element, const std::string& name) {
    const std::size_t at = element.find(" " + name + "=\"");
    if (at == std::string::npos) return "";
    const std::size_t start = at + name.size() + 3;
    return element.substr(start, element.find('"', start) - start);
}

std::vector<std::string> elements(const std::string& text, const std::string& start) {
    std::vector<std::string> found;
    for (std::size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1))
        found.push_back(text.substr(at, text.find('>', at) - at));
    return found;
}

TEST(PanelFiles, TsvTargetRowsPlotAndInputFileAgree) {
    const SmallRun& small = smallRun();
    const RunResults& f = small.finished;
    testing::PoolOf pool(2);
    PanelRequest request;
    // The target is the power greedy has with three loci in the shared panel, so greedy should
    // need at most three loci to reach it, which is checked after the target rows.
    request.targetPower = valueOf(findStrategy(smallPanel(), "greedy")->rows[2].values, Measure::Power);
    const Panel panel = designPanel(f, request, pool);

    std::ostringstream tsv;
    writePanelTsv(tsv, panel, f);
    const std::vector<std::string> lines = splitLines(tsv.str());
    const std::vector<std::string> header = splitTabs(lines[0]);
    ASSERT_GE(header.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(header.begin(), header.begin() + 6),
              (std::vector<std::string>{"strategy", "k", "locus", "Threshold", "Power", "ExclProb"}));
    const std::size_t strategies = panel.strategies.size();
    // One header line, then a row per strategy and panel size, then one target row per strategy:
    // with 5 strategies and 8 loci, 1 + 5 * 9 = 46 lines. The target rows follow all panel rows,
    // which is why they are indexed from 1 + strategies * count.
    ASSERT_EQ(lines.size(), 1 + strategies * (small.count() + 1));
    std::map<std::string, std::vector<double>> powers;
    for (std::size_t l = 1; l <= strategies * small.count(); ++l) {
        const std::vector<std::string> row = splitTabs(lines[l]);
        ASSERT_EQ(row.size(), header.size());
        powers[row[0]].push_back(std::stod(row[4]));
    }
    for (std::size_t s = 0; s < strategies; ++s) {
        const PanelStrategy& strategy = panel.strategies[s];
        const std::vector<std::string> target = splitTabs(lines[1 + strategies * small.count() + s]);
        EXPECT_EQ(target[0], "target:" + strategy.name);
        const std::optional<std::size_t> k = smallestPanelReaching(strategy, request.targetPower);
        EXPECT_EQ(target[1], k ? std::to_string(*k) : "NA");
        if (k) {
            // The k reported is the smallest: its own power reaches the target and that of the
            // panel one locus smaller does not.
            EXPECT_GE(powers[strategy.name][*k - 1], request.targetPower);
            if (*k > 1) {
                EXPECT_LT(powers[strategy.name][*k - 2], request.targetPower);
            }
        }
        EXPECT_EQ(std::stod(target[4]), powers[strategy.name].back());
    }
    EXPECT_LE(*smallestPanelReaching(*findStrategy(panel, "greedy"), request.targetPower), 3u);

    std::ostringstream svg;
    writePanelPlot(svg, panel, f);
    const std::string plot = svg.str();
    EXPECT_TRUE(wellFormed(plot));
    EXPECT_FALSE(wellFormed("<svg><path></svg>"));
    const std::vector<std::string> area = elements(plot, "<rect class=\"plot-area\"");
    ASSERT_EQ(area.size(), 1u);
    const double left = std::stod(attribute(area[0], "x")), top = std::stod(attribute(area[0], "y"));
    const double width = std::stod(attribute(area[0], "width"));
    const double height = std::stod(attribute(area[0], "height"));
    const std::vector<std::string> targets = elements(plot, "<line class=\"target\"");
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_NEAR(std::stod(attribute(targets[0], "y1")), top + height * (1 - request.targetPower),
                testing::quotedDecimals(2, 10));
    const std::vector<std::string> paths = elements(plot, "<path class=\"strategy\"");
    ASSERT_EQ(paths.size(), strategies);
    EXPECT_EQ(attribute(paths.back(), "data-strategy"), "greedy");
    for (const std::string& path : paths) {
        const std::string name = attribute(path, "data-strategy");
        SCOPED_TRACE(name);
        std::istringstream d(attribute(path, "d"));
        std::string point;
        std::size_t k = 0;
        while (d >> point) {
            ++k;
            const std::size_t comma = point.find(',');
            const double px = std::stod(point.substr(1, comma - 1)), py = std::stod(point.substr(comma + 1));
            EXPECT_EQ(point[0], k == 1 ? 'M' : 'L');
            EXPECT_NEAR(px, left + width * static_cast<double>(k - 1) / static_cast<double>(small.count() - 1),
                        testing::quotedDecimals(2, 6));
            // The height is turned back into a power, so the tolerance, given in plot units, is
            // divided by the height too.
            EXPECT_NEAR((top + height - py) / height, powers[name][k - 1],
                        testing::quotedDecimals(2, 6) / height);
        }
        EXPECT_EQ(k, small.count());
    }

    // The input file of a panel reads back with its loci in selection order and gives the
    // panel's values; the whole panel is the input as read.
    const PanelStrategy& greedy = *findStrategy(panel, "greedy");
    for (const std::size_t k : {std::size_t{3}, small.count()}) {
        SCOPED_TRACE(k);
        std::ostringstream file;
        writePanelInput(file, panel, f, "greedy", k);
        std::istringstream in(file.str());
        const InputReading reading = readInputFile(in, "panel.dat");
        ASSERT_FALSE(reading.fault);
        const RunInput& back = reading.input;
        ASSERT_EQ(back.loci.size(), k);
        std::vector<std::size_t> expected = panelLoci(greedy, k);
        // The file of the whole panel keeps the loci in input order, that of a smaller panel the
        // order of selection, so the expected positions are sorted for the full size alone.
        if (k == small.count()) std::sort(expected.begin(), expected.end());
        for (std::size_t j = 0; j < k; ++j) {
            EXPECT_EQ(back.loci[j].name, f.loci[expected[j]].name);
            EXPECT_EQ(back.loci[j].frequencies, f.loci[expected[j]].frequencies);
        }
        EXPECT_EQ(back.parameters.significanceLevel, f.parameters.significanceLevel);
        EXPECT_EQ(back.parameters.randomSeed, f.parameters.randomSeed);
        const TestValues values = analyticalRatioTest(back.loci, back.parameters);
        // The doubles are compared exactly, so the frequencies must be written with enough digits
        // to read back unchanged and the loci must keep their order.
        EXPECT_EQ(values.power, valueOf(greedy.rows[k - 1].values, Measure::Power));
        EXPECT_EQ(values.threshold, valueOf(greedy.rows[k - 1].values, Measure::Threshold));
    }
}

// A greedy row that took a rank strategy's panel lists its loci in the TSV, and its input
// file holds them in that order, giving the row's values.
TEST(PanelFiles, APanelTakenFromARankStrategyIsListedAndWritten) {
    const SmallRun small({2, 3, 2, 2, 2, 3}, 1000000, 27);
    const RunResults& f = small.finished;
    testing::PoolOf pool(2);
    const Panel panel = designPanel(f, PanelRequest{}, pool);
    const PanelStrategy& greedy = *findStrategy(panel, "greedy");
    std::ostringstream tsv;
    writePanelTsv(tsv, panel, f);
    std::size_t taken = 0;
    for (const PanelRow& row : greedy.rows) {
        // Rows that add a single locus are skipped; a row with kNoLocus lists its whole panel in
        // row.loci instead.
        if (row.locus != kNoLocus) continue;
        ++taken;
        SCOPED_TRACE(row.k);
        std::string names;
        for (const std::size_t i : row.loci) {
            if (!names.empty()) names += ',';
            names += trimTrailingBlanks(f.loci[i].name);
        }
        // The tabs on both sides tie the list to its k and rule out a match on part of a longer
        // list.
        EXPECT_NE(tsv.str().find("greedy\t" + std::to_string(row.k) + "\t" + names + "\t"),
                  std::string::npos);
        std::ostringstream file;
        writePanelInput(file, panel, f, "greedy", row.k);
        std::istringstream in(file.str());
        const InputReading reading = readInputFile(in, "panel.dat");
        ASSERT_FALSE(reading.fault);
        ASSERT_EQ(reading.input.loci.size(), row.k);
        for (std::size_t j = 0; j < row.k; ++j)
            EXPECT_EQ(reading.input.loci[j].name, f.loci[row.loci[j]].name);
        EXPECT_EQ(analyticalRatioTest(reading.input.loci, reading.input.parameters).power,
                  panelPower(row));
    }
    // Without a row of this kind the loop above would check nothing and pass, so the run has to
    // yield at least one.
    EXPECT_GT(taken, 0u);
}

}  // namespace
}  // namespace velkonar

namespace velkonar {
namespace {

using namespace panelfixture;

// The hint appears only when no strategy reaches the target, and its extrapolation brings
// the power of all loci to the target under the normal approximation it names.
TEST(PanelFiles, TargetHintOnlyWhenNoStrategyReachesItAndItsExtrapolationHolds) {
    const RunResults& f = smallRun().finished;
    testing::PoolOf pool(2);
    PanelRequest reachable;
    reachable.targetPower = 1e-3;
    EXPECT_FALSE(panelTargetHint(designPanel(f, reachable, pool), f));
    PanelRequest beyond;
    beyond.targetPower = 0.999999;
    const Panel panel = designPanel(f, beyond, pool);
    const std::optional<std::string> hint = panelTargetHint(panel, f);
    ASSERT_TRUE(hint);
    EXPECT_NE(hint->find("extrapolated"), std::string::npos) << *hint;
    const std::size_t about = hint->find("about ");
    ASSERT_NE(about, std::string::npos) << *hint;
    // Six characters skip the word and its blank; std::stod reads the number and stops at the text
    // after it.
    const double loci = std::stod(hint->substr(about + 6));
    double power = 0.0;
    // The last row of each strategy holds all loci, and the extrapolation is checked from the
    // largest of their powers.
    for (const PanelStrategy& s : panel.strategies) power = std::max(power, panelPower(s.rows.back()));
    const auto z = [](double p) {  // the normal quantile by bisection, as a plain check
        double lo = -40, hi = 40;
        // Half of erfc(-x / sqrt(2)) is the normal distribution function at x. The conditional
        // yields lo or hi itself, and the midpoint is assigned to it; 200 halvings of an interval
        // of 80 reach the limit of a double. For p = 0.5 the result is 0.
        for (int i = 0; i < 200; ++i) ((0.5 * std::erfc(-(lo + hi) / 2 / std::sqrt(2.0)) < p) ? lo : hi) = (lo + hi) / 2;
        return (lo + hi) / 2;
    };
    const double zAlpha = z(1.0 - f.parameters.significanceLevel);
    // Under the approximation z(power) = d * sqrt(n) - zAlpha, so d is solved from the n loci of
    // the run.
    const double d = (z(power) + zAlpha) / std::sqrt(static_cast<double>(f.loci.size()));
    // The hinted count is the smallest that reaches the target: it does, and one locus fewer does
    // not. With 8 loci, zAlpha 1.645 and z(power) 1, reaching a quantile of 4.753 takes 8 * (6.398
    // / 2.645)^2 = 46.8, so 47 loci.
    EXPECT_GE(d * std::sqrt(loci) - zAlpha, z(beyond.targetPower));
    EXPECT_LT(d * std::sqrt(loci - 1) - zAlpha, z(beyond.targetPower));
}

}  // namespace
}  // namespace velkonar
