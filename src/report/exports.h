// Machine-readable forms of a finished run, for R, pandas and other programs: the same
// numbers as the results file, at full precision.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "common/records.h"

namespace velkonar {

struct Panel;

// What the exports show beyond the run's own measures.
struct ExportOptions {
    bool extraMeasures = false;   // the measures on request too
    // --extra-measures itself (not only implied by --extra): also the measures it alone
    // shows, the multilocus precisions of the weighted estimates (WRMSD_*).
    bool everyMeasure = false;
    const Panel* panel = nullptr;  // JSON: the panel design, when there is one
};

// Stable column names of the run's per-locus measures for the exports, in the order of
// the measure table (report/measures.h): today R_Infor, RMSD_LL ... RMSD_W (the run's
// estimators), Threshold, Power, [SimuThreshold, SimuPower,] r_Infor, ExclProb; with
// extraMeasures (ExportOptions::extraMeasures) then He, Ae, PIC, NE_1P, NE_2P, NE_PP, NE_I,
// NE_SI.
std::vector<std::string> measureNames(const RunParameters& run, bool extraMeasures = false);

// A value as the exports write it: %.17g form, NA for the undetermined mark (-1) and for
// values that are not finite.
std::string fullPrecisionText(double v);

// One row per locus in input order: locus, alleles, dominance, the measures, then the
// ranks as rank_<measure>. Values in %.17g form; NA for the undetermined mark (-1), for
// a rank of 0 and for values that are not finite. With the accurate integration of r_Infor
// a last column r_Infor_integration holds "accurate" (classic runs have no such column).
void writeTsv(std::ostream& out, const RunResults& run, const ExportOptions& options = {});

// The multilocus values as one row under the same header as writeTsv, locus = ALL, so
// the two files can be bound together; measures without a multilocus value are NA. With
// options.everyMeasure the measures of all loci only (WRMSD_*) follow the others' values,
// before the ranks, which they have none of.
void writeMultilocusTsv(std::ostream& out, const RunResults& run,
                        const ExportOptions& options = {});

// The whole run as one JSON document: parameters as read, every locus with its data,
// measures and ranks, column means and SDs, the Spearman matrix with its labels and the
// multilocus values; with a panel (options.panel), its rows and target summary as `panel`.
// null for undetermined or non-finite values, and for Spearman coefficients that say
// nothing (fewer than two loci have both values, or one of the columns is tied there). With the accurate integration of r_Infor,
// parameters.integration is "accurate" (absent otherwise).
void writeJson(std::ostream& out, const RunResults& run, const ExportOptions& options = {});

}  // namespace velkonar
