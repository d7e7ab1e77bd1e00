/*
 * Prepares everything a scan over pairs of individuals looks up, and maps pairs to and from
 * positions in one linear order. The constructor first builds a table per locus, then the weights,
 * then one flat array that joins log likelihoods and weighted estimates. After that it groups
 * individuals by typing pattern, counts how many pairs share each set of loci, and computes a
 * threshold for the sets worth keeping, exactly for the frequent or small ones and through rareSet
 * for the rest. The results go into a hash table held in the internals. The order matters, since
 * the weights need the moments and rareSet needs the cumulants.
 */
#include "pairs/pair_scan_internals.h"

namespace velkonar {

PairsRun pairsRunOf(const RunResults& results) {
    PairsRun run;
    run.parameters = results.parameters;
    run.loci = results.loci;
    for (const LocusResults& r : results.perLocus) {
        std::array<double, 5> p{};
        // Five values per locus, one for each estimator h, in the order the weights and estimates
        // are indexed later.
        for (int h = 0; h < 5; ++h) p[static_cast<std::size_t>(h)] = estimatorPrecisionOf(r, h);
        run.precision.push_back(p);
        run.locusThreshold.push_back(testValuesOf(r).threshold);
    }
    // With a single locus the panel is that locus, so its own threshold serves and the multilocus
    // results are not consulted.
    run.panelThreshold = results.loci.size() == 1 ? run.locusThreshold.front()
                                                  : testValuesOf(results.multilocus).threshold;
    return run;
}

std::int64_t pairCount(std::int64_t n) { return n < 2 ? 0 : n * (n - 1) / 2; }

// Needs 0 <= i < j < n. The first term counts the pairs of all earlier rows: for n = 4, (0,1),
// (0,2), (0,3) are 0 to 2, and (1,2) is 1 * 6 / 2 + 0 = 3.
std::int64_t pairIndex(std::int64_t n, std::int64_t i, std::int64_t j) {
    return i * (2 * n - i - 1) / 2 + (j - i - 1);
}

// The inverse of pairIndex, for n of at least 2 and an index below pairCount(n). For n = 4 and
// index 4 the root gives 1.44, so i = 1; that row starts at 3, and j = 4 - 3 + 1 + 1 = 3.
PairOfIndividuals pairAt(std::int64_t n, std::int64_t index) {
    // The first individual from the quadratic, then corrected for rounding.
    const double b = 2.0 * static_cast<double>(n) - 1.0;
    auto i = static_cast<std::int64_t>((b - std::sqrt(b * b - 8.0 * static_cast<double>(index))) / 2.0);
    // Row n - 1 holds no pair, so n - 2 is the last valid first individual.
    i = std::clamp<std::int64_t>(i, 0, n - 2);
    while (i > 0 && pairIndex(n, i, i + 1) > index) --i;
    while (i + 1 < n - 1 && pairIndex(n, i + 1, i + 2) <= index) ++i;
    return {i, index - pairIndex(n, i, i + 1) + i + 1};
}

PairRange triangleShard(std::int64_t individuals, int part, int parts) {
    if (parts < 1 || part < 1 || part > parts)
        throw std::invalid_argument("part " + std::to_string(part) + " of " + std::to_string(parts) +
                                    ": expected 1 <= part <= parts");
    const std::int64_t total = pairCount(individuals);
    // T * part / parts without overflow for any pair count of 64-bit indices.
    auto bound = [&](int k) {
        // Ten pairs in three parts have q = 3 and r = 1, so the bounds are 0, 3, 6 and 10. Each
        // part begins where the previous one ends, and the last bound is q * parts + r, the whole
        // total.
        const std::int64_t q = total / parts, r = total % parts;
        return q * k + r * k / parts;
    };
    return {bound(part - 1), bound(part)};
}

const char* thresholdMethodName(ThresholdMethod method) {
    switch (method) {
        case ThresholdMethod::Exact:
            return "exact";
        case ThresholdMethod::Saddlepoint:
            return "saddlepoint";
        // Breaks out to share the final return, which also serves a value outside the enumeration.
        case ThresholdMethod::None:
            break;
    }
    return "none";
}


// Throws std::invalid_argument when the genotypes differ from the run in number of loci or dyad
// type, or when there are fewer than two relationships, since the log LR compares the first two.
PairScan::PairScan(const PairsRun& run, const PairGenotypes& genotypes,
                   const ThresholdSettings& settings, const ExecutionSettings& execution)
    : run_(run), genotypes_(genotypes), internals_(std::make_unique<Internals>()) {
    Internals& in = *internals_;
    const RunParameters& p = run_.parameters;
    const int L = static_cast<int>(run_.loci.size());
    if (genotypes.loci() != L || genotypes.dyad() != p.dyadType)
        throw std::invalid_argument("genotypes of other loci or another dyad type than the run's");
    if (p.relationships.size() < 2) throw std::invalid_argument("fewer than two relationships");
    relationships_ = static_cast<int>(p.relationships.size());
    const int R = relationships_;
    in.loci = L;
    in.maskWords = genotypes.maskWords();
    in.alpha = p.significanceLevel;
    // The R log likelihoods and five estimates, rounded up to a multiple of 4 as the AVX2 sum
    // requires: R = 3 gives 8, R = 4 gives 12.
    in.width = (R + 5 + 3) / 4 * 4;
    in.panelMask.assign(static_cast<std::size_t>(in.maskWords), 0);
    // One bit per locus, 64 to a word, the same layout as the typing masks it is to be compared
    // with.
    for (int l = 0; l < L; ++l) in.panelMask[static_cast<std::size_t>(l / 64)] |= std::uint64_t{1} << (l % 64);

    // Tables over the states that occur (all of them with two-bit codes, at most four).
    const std::int64_t N = genotypes.individuals();
    std::vector<std::vector<int>> occurring(static_cast<std::size_t>(L));
    if (!genotypes.packed()) in.codes.assign(static_cast<std::size_t>(N) * static_cast<std::size_t>(L), 0);
    tables_.resize(static_cast<std::size_t>(L));
    in.moments.resize(static_cast<std::size_t>(L));
    parallelFor(execution.pool, L, [&](std::int64_t l, unsigned) {
        const auto k = static_cast<std::size_t>(l);
        const int S = genotypes.states(static_cast<int>(l)).count();
        // Serves first as a flag for "this state is listed" and then as the state's index among
        // the listed ones. With packed genotypes every state is flagged, so the index equals the
        // state and the two-bit codes can be used as they are.
        std::vector<int> position(static_cast<std::size_t>(S), genotypes.packed() ? 1 : 0);
        // The untyped state is listed even if no individual shows it, which keeps it at index 0.
        position[0] = 1;
        for (std::int64_t i = 0; i < N && !genotypes.packed(); ++i)
            position[static_cast<std::size_t>(genotypes.state(i, static_cast<int>(l)))] = 1;
        std::vector<int>& listed = occurring[k];
        // Going upwards keeps the order of the states and reads each flag before overwriting it.
        // If states 0, 3 and 7 occur, they become 0, 1 and 2.
        for (int st = 0; st < S; ++st)
            if (position[static_cast<std::size_t>(st)]) {
                position[static_cast<std::size_t>(st)] = static_cast<int>(listed.size());
                listed.push_back(st);
            }
        // Tasks for different loci write different elements of the shared array, so no lock is
        // needed.
        if (!genotypes.packed())
            for (std::int64_t i = 0; i < N; ++i)
                in.codes[static_cast<std::size_t>(i) * static_cast<std::size_t>(L) + k] = static_cast<std::uint16_t>(
                    position[static_cast<std::size_t>(genotypes.state(i, static_cast<int>(l)))]);
        tables_[k] = buildLocusPairTable(run_.loci[k], p, listed);
        in.moments[k] = estimatorMoments(run_.loci[k], p);
    });

    // Weights: the locus's precision where the estimator exists there.
    in.weight.resize(static_cast<std::size_t>(L));
    for (int l = 0; l < L; ++l) {
        const auto k = static_cast<std::size_t>(l);
        for (int h = 0; h < 5; ++h) {
            const double w = run_.precision.at(k)[static_cast<std::size_t>(h)];
            // A precision that is NaN, infinite or not positive, or an estimator undefined at the
            // locus, gives weight 0 and so removes the locus from that estimate alone.
            const bool counts = std::isfinite(w) && w > 0.0 && in.moments[k].defined[static_cast<std::size_t>(h)];
            in.weight[k][static_cast<std::size_t>(h)] = counts ? w : 0.0;
        }
        for (int h = 0; h < 5; ++h) in.panelWeight[static_cast<std::size_t>(h)] += in.weight[k][static_cast<std::size_t>(h)];
    }

    // The tables the pair loop reads: per entry the log likelihoods and the weighted estimates.
    std::size_t total = 0;
    // The offsets are running totals in doubles. A locus with 4 states and width 8 takes 4 * 4 * 8
    // = 128 of them.
    for (int l = 0; l < L; ++l) {
        const auto S = static_cast<std::size_t>(tables_[static_cast<std::size_t>(l)].states);
        in.locusOffset.push_back(total);
        in.states.push_back(static_cast<int>(S));
        total += S * S * static_cast<std::size_t>(in.width);
    }
    in.accumulation.assign(total, 0.0);
    for (int l = 0; l < L; ++l) {
        const LocusPairTable& t = tables_[static_cast<std::size_t>(l)];
        const auto entries = static_cast<std::size_t>(t.states) * static_cast<std::size_t>(t.states);
        double* out = in.accumulation.data() + in.locusOffset[static_cast<std::size_t>(l)];
        for (std::size_t e = 0; e < entries; ++e) {
            // Entries that form no dyad, such as those with an untyped member, keep the zeros of
            // assign, so adding them leaves a pair's sums unchanged.
            if (!t.dyad[e]) continue;
            double* entry = out + e * static_cast<std::size_t>(in.width);
            for (int r = 0; r < R; ++r) entry[r] = t.logLikelihood[e * static_cast<std::size_t>(R) + static_cast<std::size_t>(r)];
            for (int h = 0; h < 5; ++h) {
                const double w = in.weight[static_cast<std::size_t>(l)][static_cast<std::size_t>(h)];
                const double x = t.estimate[e * 5 + static_cast<std::size_t>(h)];
                // The five estimates follow the R log likelihoods, and any places left up to the
                // width stay zero as padding. A value that is not finite is stored as 0, since a
                // single NaN would spoil the whole sum of a pair.
                entry[R + h] = w > 0.0 && std::isfinite(x) ? w * x : 0.0;
            }
        }
    }

    // Either sum of log LR rounds each of its at most L + 1 additions (and the differences)
    // by a relative u of a partial sum, each at most the sum of the absolute log
    // likelihoods: the two differ by at most about 2 (L + 2) u of it; four times that.
    double absolute = 0.0;
    for (int l = 0; l < L; ++l) {
        const LocusPairTable& t = tables_[static_cast<std::size_t>(l)];
        // The largest value over the table's entries covers any pair at this locus, so the total
        // over the loci holds for every pair whatever its typing.
        double largest = 0.0;
        for (std::size_t e = 0; e < static_cast<std::size_t>(t.states) * static_cast<std::size_t>(t.states); ++e)
            if (t.dyad[e])
                largest = std::max(largest, std::fabs(t.logLikelihood[e * static_cast<std::size_t>(R)]) +
                                                std::fabs(t.logLikelihood[e * static_cast<std::size_t>(R) + 1]));
        absolute += largest;
    }
    // For 100 loci and an absolute sum of 500 this is about 9.6e-11. The tiny last term keeps the
    // bound positive when all log likelihoods are zero.
    in.screenError = 8.0 * (L + 8) * std::numeric_limits<double>::epsilon() * absolute + 1e-300;

    // Thresholds are kept as logarithms because the scan sums log likelihoods.
    for (double t : run_.locusThreshold) in.locusLogThreshold.push_back(logOfRatio(t));
    in.panelLogThreshold = logOfRatio(run_.panelThreshold);

    // Typing patterns of the individuals, the most frequent first.
    const int mw = in.maskWords;
    std::unordered_map<std::string, std::int64_t> patternIndex;
    std::vector<std::string> patterns;
    std::vector<std::int64_t> patternCount, patternFirst;
    for (std::int64_t i = 0; i < N; ++i) {
        // The key is the raw bytes of the diploid mask followed by those of the haploid mask.
        // Individuals with equal keys give the same set of loci with any given partner, so the
        // sets can be counted over patterns instead of individuals.
        std::string key(reinterpret_cast<const char*>(genotypes.diploidTyped(i)), 8 * static_cast<std::size_t>(mw));
        key.append(reinterpret_cast<const char*>(genotypes.haploidTyped(i)), 8 * static_cast<std::size_t>(mw));
        const auto [it, added] = patternIndex.emplace(key, static_cast<std::int64_t>(patterns.size()));
        if (added) {
            patterns.push_back(key);
            patternCount.push_back(0);
            patternFirst.push_back(i);
        }
        ++patternCount[static_cast<std::size_t>(it->second)];
    }
    std::vector<std::size_t> byCount(patterns.size());
    for (std::size_t k = 0; k < byCount.size(); ++k) byCount[k] = k;
    // The most frequent patterns come first so that a limited budget is spent where the most pairs
    // are. The first individual breaks ties, which makes the order complete and independent of the
    // hash map.
    std::sort(byCount.begin(), byCount.end(), [&](std::size_t a, std::size_t b) {
        if (patternCount[a] != patternCount[b]) return patternCount[a] > patternCount[b];
        return patternFirst[a] < patternFirst[b];
    });

    // The sets of pattern pairs, counted over their pairs of individuals, in a flat table
    // (masks side by side, open addressing) since nearly every pattern pair may give a set
    // of its own; first met first, so that ties keep one order.
    const auto mws = static_cast<std::size_t>(mw);
    std::vector<std::uint64_t> setMasks;   // set k's mask at [k * mw, (k + 1) * mw)
    std::vector<std::int64_t> setPairs;    // pairs of set k
    std::size_t setSlots = 16;
    // Doubling stops at twice the smaller of the two limits, and no more sets than that can be
    // stored. The table is therefore at most half full and every probe ends at a free slot. A
    // limit of 1000 sets with a larger budget gives 2048 slots; a power of two is needed for the
    // masking below.
    while (setSlots < 2 * static_cast<std::size_t>(std::max<std::int64_t>(settings.countedSetLimit, 1)) &&
           setSlots < 2 * static_cast<std::size_t>(std::max<std::int64_t>(settings.patternPairBudget, 1)))
        setSlots *= 2;
    std::vector<std::int32_t> slotOf(setSlots, -1);
    std::vector<std::uint64_t> slotHash(setSlots);  // compared before the masks
    bool complete = true;
    std::int64_t budget = settings.patternPairBudget;
    std::vector<std::uint64_t> mask(mws);
    auto words = [&](const std::string& key, int part) {
        // Part 0 is the diploid mask, part 1 the haploid one, in the order in which the key was
        // put together.
        return reinterpret_cast<const std::uint64_t*>(key.data()) + part * mw;
    };
    for (std::size_t a = 0; a < byCount.size() && complete; ++a) {
        for (std::size_t b = a; b < byCount.size(); ++b) {
            // Every pattern pair costs one unit, also those skipped below. Clearing complete ends
            // the outer loop too and records that some sets may not have been seen.
            if (budget-- <= 0) {
                complete = false;
                break;
            }
            const std::size_t pa = byCount[a], pb = byCount[b];
            // Within one pattern of 5 individuals there are 10 pairs; between patterns of 5 and 3
            // there are 15. A pattern of a single individual gives none with itself.
            const std::int64_t pairsOf = pa == pb ? patternCount[pa] * (patternCount[pa] - 1) / 2
                                                  : patternCount[pa] * patternCount[pb];
            if (pairsOf == 0) continue;
            // The pair loop's rule, on the two patterns.
            const std::uint64_t* da = words(patterns[pa], 0);
            const std::uint64_t* ha = words(patterns[pa], 1);
            const std::uint64_t* db = words(patterns[pb], 0);
            const std::uint64_t* hb = words(patterns[pb], 1);
            for (int w = 0; w < mw; ++w) {
                const auto k = static_cast<std::size_t>(w);
                // A locus counts when both are typed in the ploidy the dyad type asks for. In the
                // remaining case one must be diploid and the other haploid there, either way
                // round.
                mask[k] = p.dyadType == DyadType::DD   ? da[w] & db[w]
                          : p.dyadType == DyadType::HH ? ha[w] & hb[w]
                                                       : (da[w] & hb[w]) | (ha[w] & db[w]);
            }
            const int size = popcount(mask.data(), mw);
            // The thresholds of single loci and of the full panel are stored separately above, and
            // a pair with no common locus has nothing to test.
            if (size <= 1 || size == L) continue;
            const std::uint64_t hash = hashOf(mask.data(), mw);
            std::size_t slot = hash & (setSlots - 1);
            // Linear probing that stops at the same mask or at a free slot; the stored hash spares
            // most comparisons of whole masks.
            for (; slotOf[slot] >= 0; slot = (slot + 1) & (setSlots - 1))
                if (slotHash[slot] == hash &&
                    std::equal(mask.begin(), mask.end(),
                               setMasks.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(slotOf[slot]) * mws)))
                    break;
            if (slotOf[slot] < 0) {
                if (static_cast<std::int64_t>(setPairs.size()) >= settings.countedSetLimit) continue;
                slotOf[slot] = static_cast<std::int32_t>(setPairs.size());
                slotHash[slot] = hash;
                setMasks.insert(setMasks.end(), mask.begin(), mask.end());
                setPairs.push_back(0);
            }
            setPairs[static_cast<std::size_t>(slotOf[slot])] += pairsOf;
        }
    }
    // Rare sets need the saddlepoint; build its cumulants only when some set may be one.
    bool needCumulants = !complete;
    // A set of one pair is computed when met: keeping it would cost memory and no time.
    std::unordered_map<std::string, std::int64_t> setCount;
    // Keeps the sets in the order first met, because iterating the hash map would give no defined
    // order.
    std::vector<std::string> setOrder;
    for (std::size_t k = 0; k < setPairs.size(); ++k) {
        const int size = popcount(setMasks.data() + k * mws, mw);
        if (setPairs[k] < settings.minPairsForExact && size > settings.exactUpToLoci) needCumulants = true;
        if (setPairs[k] < 2 && size > settings.exactUpToLoci) continue;
        std::string key(reinterpret_cast<const char*>(setMasks.data() + k * mws), 8 * mws);
        setCount.emplace(key, setPairs[k]);
        setOrder.push_back(std::move(key));
    }
    std::vector<std::string> exactKeys, smallKeys;
    for (const std::string& key : setOrder) {
        const int size = popcount(reinterpret_cast<const std::uint64_t*>(key.data()), mw);
        // Sets of few loci are computed exactly however rare they are. Larger ones need enough
        // pairs to be worth it, and those in neither list go to rareSet further down.
        if (size <= settings.exactUpToLoci)
            smallKeys.push_back(key);
        else if (setCount[key] >= settings.minPairsForExact)
            exactKeys.push_back(key);
    }
    // A stable sort leaves sets with equal counts in the order first met, so the cut below always
    // drops the same ones.
    std::stable_sort(exactKeys.begin(), exactKeys.end(), [&](const std::string& a, const std::string& b) {
        return setCount[a] > setCount[b];
    });
    // The sets cut off here are handled by rareSet instead, which is why the cumulants become
    // necessary.
    if (static_cast<int>(exactKeys.size()) > settings.maxExactSets) {
        exactKeys.resize(static_cast<std::size_t>(std::max(settings.maxExactSets, 0)));
        needCumulants = true;
    }
    // Added after the cut, so maxExactSets does not limit the small sets.
    exactKeys.insert(exactKeys.end(), smallKeys.begin(), smallKeys.end());
    // Must come before the rareSet calls further down, which may draw on these members.
    if (needCumulants) {
        in.cumulants = std::make_unique<RatioCumulants>(run_.loci, p, execution);
        in.thresholdFloorPoint = in.cumulants->floorPoint(in.alpha);
        in.thresholdFloorTail = RatioCumulants::floorTail(in.alpha);
    }

    std::size_t capacity = 16;
    while (capacity < 2 * setOrder.size() + 2) capacity *= 2;
    // The capacity is a power of two of at least twice the sets, so slotMask can replace a modulo
    // and free slots remain to end a lookup. With 100 sets it is 256.
    in.keys.assign(capacity * static_cast<std::size_t>(mw), 0);
    in.values.assign(capacity, SetValues{});
    in.used.assign(capacity, 0);
    in.slotMask = capacity - 1;
    in.counted = static_cast<std::int64_t>(setOrder.size());
    in.exact = static_cast<std::int64_t>(exactKeys.size());

    // The exact sets side by side, each combination on the threads left idle.
    std::vector<SetValues> exactOf(exactKeys.size());
    parallelFor(execution.pool, static_cast<std::int64_t>(exactKeys.size()), [&](std::int64_t k, unsigned) {
        const std::uint64_t* m = reinterpret_cast<const std::uint64_t*>(exactKeys[static_cast<std::size_t>(k)].data());
        std::vector<LocusData> subset;
        for (int l = 0; l < L; ++l)
            if (inSet(m, l)) subset.push_back(run_.loci[static_cast<std::size_t>(l)]);
        SetValues& v = exactOf[static_cast<std::size_t>(k)];
        // The weights depend on which loci are in the set, so they are stored beside the threshold
        // and need not be summed again for each pair.
        v.weight = in.weightsOf(m, popcount(m, mw));
        // The run's test: the specified binned threshold, or the accurate one.
        v.logThreshold = logOfRatio(p.ratioTest == RatioTest::Accurate
                                        ? accurateRatioTest(subset, p, execution).threshold
                                        : analyticalRatioTest(subset, p, execution).threshold);
        v.method = ThresholdMethod::Exact;
    });
    std::unordered_map<std::string, SetValues> exactValues;
    for (std::size_t k = 0; k < exactKeys.size(); ++k) exactValues.emplace(exactKeys[k], exactOf[k]);
    std::vector<SetValues> rare(setOrder.size());
    // The tasks only read exactValues and each writes its own element of rare, so they need no
    // lock. Elements of exact sets stay at their defaults and are not used below.
    parallelFor(execution.pool, static_cast<std::int64_t>(setOrder.size()), [&](std::int64_t k, unsigned) {
        const std::string& key = setOrder[static_cast<std::size_t>(k)];
        if (exactValues.count(key)) return;
        const std::uint64_t* m = reinterpret_cast<const std::uint64_t*>(key.data());
        rare[static_cast<std::size_t>(k)] = in.rareSet(m, popcount(m, mw));
    });
    // Insertion runs on one thread in the order of setOrder, so the layout of the table does not
    // depend on how the tasks were scheduled.
    for (std::size_t k = 0; k < setOrder.size(); ++k) {
        const std::uint64_t* m = reinterpret_cast<const std::uint64_t*>(setOrder[k].data());
        const auto found = exactValues.find(setOrder[k]);
        in.insert(m, found != exactValues.end() ? found->second : rare[k]);
    }
}

// An estimate in doubles, made before the scan exists, so it repeats the constructor's sizes and
// must be changed along with them. It does not count the table of locus sets.
double pairScanBytes(const PairsRun& run, const PairGenotypes& genotypes, unsigned threads) {
    const double R = static_cast<double>(run.parameters.relationships.size());
    const double width = std::ceil((R + 5.0) / 4.0) * 4.0;
    double bytes = 0.0, pairedRows = 0.0;
    for (int l = 0; l < genotypes.loci(); ++l) {
        // Takes all states of the locus, while the constructor lists only those that occur, so the
        // tables come out no larger than this.
        const double S = genotypes.states(l).count();
        // The table (dyad flag, log likelihoods, estimates) and the pair loop's entries.
        bytes += S * S * (1.0 + 8.0 * R + 40.0 + 8.0 * width);
    }
    // Sixteen entries for each pair of loci, an odd last locus counting as a pair: 100 loci at
    // width 8 take 50 * 16 * 8 * 8 = 51200 bytes per thread.
    if (genotypes.packed()) pairedRows = std::ceil(genotypes.loci() / 2.0) * 16.0 * width * 8.0;
    const double slots = std::max(threads, 1u);
    const double buffers = 2.0 * slots + 2.0;
    const double batch = static_cast<double>(PairScan::kBatchPairs) * (sizeof(PairRow) + 8.0 * R);
    // Two bytes for each recoded call; packed genotypes are read in place and need no second copy.
    const double codes = genotypes.packed() ? 0.0 : 2.0 * static_cast<double>(genotypes.individuals()) * genotypes.loci();
    return bytes + codes + buffers * batch + slots * (pairedRows + 8.0 * genotypes.loci() + 64.0 * width);
}

// Defined here because destroying the unique_ptr needs the complete Internals type.
PairScan::~PairScan() = default;

// Counts the sets kept in the table, exact ones included; larger sets met by a single pair were
// left out.
std::int64_t PairScan::countedSets() const { return internals_->counted; }
std::int64_t PairScan::exactSets() const { return internals_->exact; }

// The estimates' own weights (a locus counts where it defines the estimator, which
// weightedEstimatePrecision checks), as the run's multilocus WRMSD_* values have them.
std::array<double, 5> PairScan::panelEstimatePrecision() const {
    return precisionWeightedEstimatePrecisions(run_.parameters, internals_->moments, run_.precision);
}


}  // namespace velkonar
