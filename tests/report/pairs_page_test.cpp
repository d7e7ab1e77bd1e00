// The pairs' page from hand-made data: the bars hold every pair and the bulk of both
// distributions, names are text, undetermined values are dashes, and the summary warns when
// the false calls expected outnumber the calls.
#include "report/pairs_page.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <sstream>

#include "support/compare.h"

namespace velkonar {
namespace {

// 100 fine bins of width 0.5 from -20; pairs in bins 30..39, 5 of them typed at fewer loci.
PairOverview handOverview() {
    PairOverview o;
    o.bins = {-20.0, 0.5, 100};
    o.loci = 4;
    o.counts.assign(100, 0);
    o.fullCounts.assign(100, 0);
    for (int b = 30; b < 40; ++b) o.counts[static_cast<std::size_t>(b)] = o.fullCounts[static_cast<std::size_t>(b)] = b - 29;
    o.counts[35] += 5;
    o.typedPairs = std::accumulate(o.counts.begin(), o.counts.end(), std::int64_t{0});
    o.fullPairs = o.typedPairs - 5;
    o.pairs = o.typedPairs + 2;
    return o;
}

PanelLogRatioDistribution handDistribution() {
    PanelLogRatioDistribution d;
    d.prob2.assign(100, 0.0);
    d.prob1.assign(100, 0.0);
    d.prob2[20] = 0.25;  // below every pair
    d.prob2[33] = 0.75;
    d.prob1[70] = 1.0;   // above every pair
    d.mean2 = -3.0;
    d.mean1 = 15.0;
    return d;
}

TEST(PairsPage, BarsHoldEveryPairAndTheBulkOfBothDistributions) {
    const PairOverview o = handOverview();
    const PanelLogRatioDistribution d = handDistribution();
    for (int wanted : {1, 7, 80, 500}) {
        SCOPED_TRACE(wanted);
        const std::vector<HistogramBar> bars = histogramBars(o, d, wanted);
        ASSERT_FALSE(bars.empty());
        EXPECT_LE(bars.size(), static_cast<std::size_t>(wanted) + 1);
        std::int64_t count = 0, full = 0;
        double expected1 = 0.0, expected2 = 0.0;
        for (std::size_t k = 0; k < bars.size(); ++k) {
            if (k > 0) {
                EXPECT_EQ(bars[k].low, bars[k - 1].high);
            }
            count += bars[k].count;
            full += bars[k].fullCount;
            expected1 += bars[k].expected1;
            expected2 += bars[k].expected2;
        }
        EXPECT_EQ(count, o.typedPairs);
        EXPECT_EQ(full, o.fullPairs);
        // From the lowest mass of relationship 2 (bin 20) to relationship 1's (bin 70),
        // each scaled to the pairs typed at every locus.
        EXPECT_LE(bars.front().low, o.bins.lowEdge(20));
        EXPECT_GE(bars.back().high, o.bins.lowEdge(71));
        EXPECT_TRUE(testing::isRelativelyClose(expected2, double(o.fullPairs), testing::kExactRoundoff));
        EXPECT_TRUE(testing::isRelativelyClose(expected1, double(o.fullPairs), testing::kExactRoundoff));
    }
    EXPECT_TRUE(histogramBars(PairOverview{}, d).empty());
}

struct PageCase {
    const char* what;
    std::int64_t called;
    int parts;
    bool warned;
};

TEST(PairsPage, SummaryTableAndScatterSayWhatTheyShow) {
    const PageCase cases[] = {{"many false calls expected", 1, 1, true}, {"a shard of few", 40, 3, false}};
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.what);
        PairOverview o = handOverview();
        PairRow a;
        a.first = 0;
        a.second = 1;
        a.typedLoci = 4;
        a.logLikelihoodRatio = 3.25;
        a.logThreshold = 0.5;
        a.call = PairCall::First;
        a.method = ThresholdMethod::Exact;
        a.mostLikely = 0;
        a.estimates = {0.5, 0.25, 0.125, 0.375, std::numeric_limits<double>::quiet_NaN()};
        PairRow b = a;
        b.second = 2;
        b.logLikelihoodRatio = 2.0;
        o.table = {a, b};
        o.tablePairs = 5;  // three not kept
        o.sample = {a, b};
        o.sampledCalled = 2;
        o.calledPairs = 2;
        PairsPageContext context;
        context.inputName = "cats<1>.gen";
        context.run.dyadType = DyadType::DD;
        context.run.relationships = {{0.5, 0.25}, {0.0, 0.0}};
        context.run.significanceLevel = 0.05;
        context.relationshipLabels = {"FS", "U"};
        context.individuals = 3;
        context.loci = 4;
        context.parts = c.parts;
        context.part = 1;
        context.allPairs = 600;
        context.summary.pairs = 200;
        context.summary.calledFirst = c.called;
        context.panelLogThreshold = 0.5;
        context.panelPrecision = {3.0, 2.0, 1.0, 4.0, kUndetermined};
        std::ostringstream out;
        writePairsPage(out, context, {"x<b>", "y&z", "w"}, o, handDistribution());
        const std::string html = out.str();
        EXPECT_TRUE(html.starts_with("<!DOCTYPE html>"));
        EXPECT_TRUE(html.ends_with("</html>\n"));
        EXPECT_EQ(html.find("<b>"), std::string::npos);
        EXPECT_NE(html.find("cats&lt;1&gt;.gen"), std::string::npos);
        EXPECT_NE(html.find("data-value=\"x&lt;b&gt;\""), std::string::npos);
        EXPECT_EQ(html.find("<p class=\"warning\"") != std::string::npos, c.warned) << html;
        EXPECT_EQ(html.find("(part 1 of 3 of the 600)") != std::string::npos, c.parts == 3);
        // Two rows, the largest log LR first, the rest counted; W undetermined is a dash.
        std::size_t rows = 0;
        for (std::size_t at = html.find("<tr data-order="); at != std::string::npos;
             at = html.find("<tr data-order=", at + 1))
            ++rows;
        EXPECT_EQ(rows, 2u);
        EXPECT_LT(html.find("data-value=\"3.25\""), html.find("data-value=\"2\""));
        EXPECT_NE(html.find("The 2 of largest log LR of the 5 pairs called FS"), std::string::npos);
        EXPECT_NE(html.find("title=\"no typed locus defines this estimator\">&mdash;"), std::string::npos);
        // The scatter names the estimator of largest panel precision.
        EXPECT_NE(html.find("<p>r_LR, the estimate of largest precision"), std::string::npos);
        EXPECT_NE(html.find("<line class=\"threshold\" data-value=\"0.5\""), std::string::npos);
    }
}

}  // namespace
}  // namespace velkonar
