// Records shared by every subsystem: run parameters, loci and per-locus results.
// This header includes nothing else of ours, so that no analysis depends on the driver,
// the console or the report.
#pragma once

#include <array>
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
};

// One marker locus. Allele numbers count from 1; frequencies[0] is allele 1.
struct LocusData {
    std::string name;   // 10 characters, blank-padded
    int dominance = 1;  // 1 codominant, any other value dominant
    double errorRate = 1e-5;
    int alleleCount = 0;  // == frequencies.size()
    std::vector<double> frequencies;
};

// Order of the five estimators in every five-value array.
enum RelatednessEstimator : int { LL = 0, QG = 1, R = 2, LR = 3, W = 4 };

// The undetermined mark: -1 in any field means undefined or not computed.
inline constexpr double kUndetermined = -1.0;

// Measures of one locus (entries 1..L) or the multilocus values (entry 0).
struct LocusResults {
    double relationshipInformativeness = kUndetermined;
    std::array<double, 5> rmsd{kUndetermined, kUndetermined, kUndetermined, kUndetermined,
                               kUndetermined};
    double threshold = kUndetermined;
    double power = kUndetermined;
    double simulatedThreshold = kUndetermined;
    double simulatedPower = kUndetermined;
    double relatednessInformativeness = kUndetermined;
    double exclusionProbability = kUndetermined;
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
