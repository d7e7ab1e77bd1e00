/*
 * Removes individuals whose id was met before. One pass over the ids marks whom to keep; if a
 * repeat turned up, each locus is rebuilt from the kept calls, and ids and populations are
 * compacted by the same marks, so an index still means the same individual in all of them.
 */
#include "genotypes/unique_individuals.h"

#include <unordered_set>
#include <vector>

namespace velkonar::genotypes {
namespace {

// The locus with only the calls of the individuals kept; its alleles keep their indices,
// so that labels and order are those of the file.
LocusGenotypes keptCalls(const LocusGenotypes& locus, const std::vector<bool>& keep) {
    LocusGenotypes kept(locus.name(), locus.order());
    kept.setPlace(locus.chromosome(), locus.position());
    for (std::size_t a = 0; a < locus.alleleCount(); ++a) kept.allele(locus.label(static_cast<int>(a)));
    std::vector<int> genes;
    for (std::size_t i = 0; i < locus.individualCount(); ++i) {
        if (!keep[i]) continue;
        locus.copies(i, genes);
        kept.addGenotype(genes);
    }
    kept.finish();
    return kept;
}

}  // namespace

RepeatedIndividuals keepFirstOfEachId(GenotypeData& data) {
    RepeatedIndividuals repeated;
    std::vector<bool> keep(data.individualIds.size(), true);
    std::unordered_set<std::string> seen;
    for (std::size_t i = 0; i < data.individualIds.size(); ++i) {
        // The insertion fails for an id already seen: ids A, B, A give keep true, true, false,
        // with removed 1 and firstId A.
        if (seen.insert(data.individualIds[i]).second) continue;
        keep[i] = false;
        if (repeated.removed++ == 0) repeated.firstId = data.individualIds[i];
    }
    if (repeated.removed == 0) return repeated;
    for (LocusGenotypes& locus : data.loci) locus = keptCalls(locus, keep);
    std::vector<std::string> ids;
    std::vector<std::uint32_t> populations;
    for (std::size_t i = 0; i < keep.size(); ++i) {
        if (!keep[i]) continue;
        ids.push_back(std::move(data.individualIds[i]));
        // populationOf may be shorter than the ids, or empty; individuals past its end add no
        // entry.
        if (i < data.populationOf.size()) populations.push_back(data.populationOf[i]);
    }
    data.individualIds = std::move(ids);
    data.populationOf = std::move(populations);
    return repeated;
}

}  // namespace velkonar::genotypes
