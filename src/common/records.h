// Records shared by every subsystem: run parameters, loci and per-locus results.
// This header includes nothing else of ours, so that no analysis depends on the driver,
// the console or the report.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace velkonar {

// The value is the number of genes in the dyad.
enum class DyadType : int { HH = 2, DH = 3, DD = 4 };

// One candidate relationship, given by its identity-by-descent coefficients.
// ibdCoefficient1: one gene pair IBD (DD, DH). ibdCoefficient2: two genes IBD (DD: both
// pairs; HH: the two haploid genes). A coefficient not read for the dyad type is 0.
struct Relationship {
    double ibdCoefficient1 = 0.0;
    double ibdCoefficient2 = 0.0;
};

// How r_Infor integrates over the prior. Specified: the classic nested Romberg/Simpson
// integrals, whose numbers are kept exactly. Accurate: the same mutual information to about
// 1e-9 relative, for any prior parameters above 0.
enum class RelatednessIntegration : int { Specified, Accurate };

// How the likelihood-ratio test is computed. Specified: the classic binned tables, held
// power and simulation, whose numbers are kept exactly. Accurate: the distribution of the
// ratio without binning (exact, or on a grid chosen from an error bound), the simulation with
// a uniform draw of mistyped alleles and without bins.
enum class RatioTest : int { Specified, Accurate };

// Every run-wide value of the input file. Set once by the input reader, read-only after.
struct RunParameters {
    std::string outputFileName;  // 16 characters, blank-padded
    DyadType dyadType = DyadType::DD;
    std::vector<Relationship> relationships;  // at least 2; the test uses the first two
    double priorNoIbd = 0.0;   // alpha0
    double priorIbd1 = 0.0;    // alpha1 (DD, DH)
    double priorIbd2 = 0.0;    // alpha2 (DD, HH)
    double priorSum = 0.0;     // sum of the parameters in use
    double significanceLevel = 0.05;
    double binWidthTolerance = 1e-4;
    int maxTablePoints = 1000000;
    int simulationReplicates = 0;  // below 1: simulation off
    int randomSeed = 0;
    int locusCount = 0;
    int maxAlleleCount = 0;
    // Not in the input file: chosen on the command line (--integration).
    RelatednessIntegration relatednessIntegration = RelatednessIntegration::Specified;
    // Not in the input file either: --lr-test, and --simulation importance (the
    // false-positive rate at the accurate threshold by importance sampling).
    RatioTest ratioTest = RatioTest::Specified;
    bool importanceSimulation = false;
};

// One marker locus. Allele numbers count from 1; frequencies[0] is allele 1.
struct LocusData {
    std::string name;   // 10 characters, blank-padded
    // The name the genotype file gave when init had to shorten it (from the comment init
    // writes after the name, "locus N: full name NAME, ..."); empty otherwise.
    std::string fullName;
    int dominance = 1;  // 1 codominant, any other value dominant
    double errorRate = 1e-5;
    int alleleCount = 0;  // == frequencies.size()
    std::vector<double> frequencies;
};

// Order of the five estimators in every five-value array.
enum RelatednessEstimator : int { LL = 0, QG = 1, R = 2, LR = 3, W = 4 };

// The undetermined mark: -1 in any field means undefined or not computed.
inline constexpr double kUndetermined = -1.0;

// Room for the per-locus measures of the measure table (measures/measures.h), which checks
// at compile time that its measures fit. Kept apart from the table so that this header
// names no subsystem; a few spare slots cost a few bytes per locus.
inline constexpr std::size_t kMeasureSlots = 28;

// Measures of one locus, or the multilocus values: one slot per measure, indexed by the
// measure's identifier (measures/measures.h), every slot starting at the undetermined mark.
struct LocusResults {
    std::array<double, kMeasureSlots> values = [] {
        std::array<double, kMeasureSlots> undetermined{};
        undetermined.fill(kUndetermined);
        return undetermined;
    }();
};

// Everything a finished run computed.
struct RunResults {
    RunParameters parameters;
    std::vector<LocusData> loci;
    std::vector<LocusResults> perLocus;  // the loci in input order
    LocusResults multilocus;             // over all loci together; undetermined below 2 loci
};

class WorkerPool;

// How the analyses may use the machine. Not part of the input.
struct ExecutionSettings {
    // The run's threads (see parallel/worker_pool.h); null runs everything on the calling
    // thread. No value depends on it.
    WorkerPool* pool = nullptr;
    // Optional progress report of a long analysis: called from one thread at a time, at
    // coarse steps (never per evaluation), with the share of the work done in [0, 1].
    void (*progress)(void* context, double shareDone) = nullptr;
    void* progressContext = nullptr;
};

}  // namespace velkonar
