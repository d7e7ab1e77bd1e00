// A finished run as one self-contained HTML page: the run in words, the whole panel's
// answer, the per-locus table (sortable) with a legend of its columns, a bar chart per
// ranked measure, the agreement of the measures' ranks as a heat map and, when there is
// one, the panel's power against its size.
// Nothing is fetched from anywhere: styles, charts and the small sorting script are inline,
// and the page reads the same without the script except for sorting.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"

namespace velkonar {

// Power against panel size of one strategy: power[k - 1] for k = 1..L (negative where
// undetermined), and the smallest k reaching the target, if one does.
struct HtmlPanelCurve {
    std::string strategy;
    std::vector<double> power;
    std::optional<int> neededSize;
};

struct HtmlReportContext {
    std::string inputName;
    std::string version;
    std::vector<HtmlPanelCurve> panel;  // empty: no panel analysis ran
    double targetPower = 0.95;
    bool extraMeasures = false;  // the run computed the measures on request
};

void writeHtmlReport(std::ostream& out, const RunResults& run, const HtmlReportContext& context);

// A value as the page shows it: 4 significant digits, except that a value which would show
// as 1 without being 1 shows its distance from 1 ("1 − 1.2e-6" for 0.9999988), so that a
// power or exclusion probability just short of certain does not read as certain.
std::string pageNumber(double v);

// The page's style sheet, shared by the other pages of the program so that they read alike.
const char* htmlReportStyle();

// How many loci a bar chart shows before its "all loci" control.
inline constexpr std::size_t kChartTopLoci = 30;

}  // namespace velkonar
