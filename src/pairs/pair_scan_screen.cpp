// The screen: pairs that a filter (--called-only, --min-log-lr) cannot keep are decided from
// their log LR alone, against their typed set's threshold or a floor under it, before any
// row is formed; and the members of the scan that list and walk what the screen leaves.
#include "pairs/pair_scan_internals.h"

namespace velkonar {

// Two bits per call: the first individual's entries of log LR (log L1 - log L2) four loci
// at a time, so that the screen of a pair reads one entry per byte of the second's codes.
// Loci past the last add nothing.
void screenRowsOfFirst(const PairGenotypes& g, const PairScan::Internals& in, std::int64_t i,
                       double* pairRows, double* rows) {
    const int L = in.loci;
    const int K = in.width;
    // Rounded up to whole groups of four: 6 loci give 2 groups, so h runs from 0 to 3 and the last
    // pair, loci 6 and 7, keeps sums of 0.
    const int quads = (L + 3) / 4;
    for (int h = 0; h < 2 * quads; ++h)
        for (int code = 0; code < 16; ++code) {
            double v = 0.0;
            for (int t = 0; t < 2; ++t) {
                const int l = 2 * h + t;
                if (l >= L) continue;
                const auto S = static_cast<std::size_t>(in.states[static_cast<std::size_t>(l)]);
                const double* row = in.accumulation.data() + in.locusOffset[static_cast<std::size_t>(l)] +
                                    static_cast<std::size_t>(g.state(i, l)) * S * static_cast<std::size_t>(K);
                const int c = (code >> (2 * t)) & 3;
                // The first two columns are the log likelihoods that finishRow() subtracts as
                // sums[0] - sums[1], so the difference is this locus's share of the pair's log LR.
                v += row[c * K] - row[c * K + 1];
            }
            pairRows[h * 16 + code] = v;
        }
    for (int q = 0; q < quads; ++q) {
        const double* a = pairRows + 2 * q * 16;
        const double* b = a + 16;
        double* out = rows + q * 256;
        // The low four bits belong to the group's first two loci, the high four to its last two.
        // Code 147 is 9 * 16 + 3: calls 3 and 0, then 1 and 2.
        for (int code = 0; code < 256; ++code) out[code] = a[code & 15] + b[code >> 4];
    }
}

// Follows the order of cases in finishRow(), but does not solve for a rare set's threshold, so
// that a screened pair stays cheap.
ScreenedSet screenedSet(const PairScan::Internals& in, const std::uint64_t* mask, double panelLog) {
    ScreenedSet v;
    v.size = std::equal(mask, mask + in.maskWords, in.panelMask.data()) ? in.loci
                                                                        : popcount(mask, in.maskWords);
    // The floor means nothing for an empty set. walk() tests the size first, so such a pair is
    // left undecided.
    if (v.size == 0) return v;
    if (v.size == in.loci) {
        v.method = ThresholdMethod::Exact;
        v.floor = panelLog;
    } else if (const SetValues* found = v.size > 1 ? in.find(mask) : nullptr) {
        v.method = found->method;
        v.floor = found->logThreshold;
    } else if (v.size == 1) {
        // The search ends because exactly one bit is set here.
        int l = 0;
        while (!inSet(mask, l)) ++l;
        v.method = ThresholdMethod::Exact;
        v.floor = in.locusLogThreshold[static_cast<std::size_t>(l)];
    } else {
        v.method = ThresholdMethod::Saddlepoint;  // the floor is the caller's
    }
    return v;
}

// Sums, per individual and at the one floor point, the cumulants of the panel loci it is not typed
// at. saddlepointFloor() can then correct the panel's totals instead of adding up every typed
// locus for every pair.
UntypedSums untypedSums(const PairGenotypes& g, const PairScan::Internals& in) {
    UntypedSums u;
    // An empty result sends saddlepointFloor() to the direct sum. In DH the loci typed in both
    // join two crossed intersections, so they do not follow from one typed mask per individual.
    if (!in.cumulants || in.thresholdFloorPoint < 0 || g.dyad() == DyadType::DH) return u;
    u.of.resize(static_cast<std::size_t>(g.individuals()));
    for (std::int64_t i = 0; i < g.individuals(); ++i) {
        CumulantValues& c = u.of[static_cast<std::size_t>(i)];
        const std::uint64_t* t = u.typed(g, i);
        for (int w = 0; w < in.maskWords; ++w) {
            std::uint64_t bits = ~t[w] & in.panelMask[static_cast<std::size_t>(w)];
            while (bits) {
                const CumulantValues x = in.cumulants->atPoint(64 * w + std::countr_zero(bits), in.thresholdFloorPoint);
                bits &= bits - 1;
                c.k0 += x.k0;
                c.k1 += x.k1;
                c.k2 += x.k2;
            }
        }
    }
    return u;
}

// The floor under a rare set's saddlepoint threshold, NaN where none is known.
double saddlepointFloor(const PairGenotypes& g, const PairScan::Internals& in, const UntypedSums& u,
                        std::int64_t i, std::int64_t j, const std::uint64_t* mask) {
    // A comparison with NaN is false, so walk() leaves the pair undecided and its row is formed in
    // full.
    if (!in.cumulants) return kNotAvailable;
    if (u.of.empty()) return in.cumulants->thresholdFloor(mask, in.alpha, in.thresholdFloorPoint);
    const CumulantValues& a = u.of[static_cast<std::size_t>(i)];
    const CumulantValues& b = u.of[static_cast<std::size_t>(j)];
    // Panel total, less the loci missing in either. With ten loci, 2 and 3 missing in i, 3 and 5
    // in j, locus 3 is subtracted twice and added back once below, which leaves the seven typed in
    // both.
    CumulantValues c = in.cumulants->panelAtPoint(in.thresholdFloorPoint);
    c.k0 -= a.k0 + b.k0;
    c.k1 -= a.k1 + b.k1;
    c.k2 -= a.k2 + b.k2;
    const std::uint64_t* ti = u.typed(g, i);
    const std::uint64_t* tj = u.typed(g, j);
    for (int w = 0; w < in.maskWords; ++w) {
        std::uint64_t both = ~(ti[w] | tj[w]) & in.panelMask[static_cast<std::size_t>(w)];
        while (both) {
            const CumulantValues x = in.cumulants->atPoint(64 * w + std::countr_zero(both), in.thresholdFloorPoint);
            both &= both - 1;
            c.k0 += x.k0;
            c.k1 += x.k1;
            c.k2 += x.k2;
        }
    }
    return in.cumulants->floorOf(c, in.thresholdFloorTail, in.thresholdFloorPoint);
}

PairScan::Screened PairScan::screen(PairRange range, const PairFilter& filter, double panelLogFloor,
                                    const ExecutionSettings& execution) const {
    Screened out;
    out.range = range;
    out.panelLogFloor = panelLogFloor;
    const std::int64_t count = std::max<std::int64_t>(range.end - range.begin, 0);
    // A bit per pair; a batch's bits are words of its own.
    std::vector<std::uint64_t> undecided(static_cast<std::size_t>((count + 63) / 64), 0);
    // The sink may be null because walk() returns before using it when it is given a bitmap to
    // mark.
    out.decided = walk(range, nullptr, undecided.data(), panelLogFloor, nullptr, filter, execution);
    std::int64_t left = 0;
    for (const std::uint64_t bits : undecided) left += std::popcount(bits);
    // With too many pairs left no list is built; listed stays unset and holds() refuses the
    // result.
    if (left > kMostCandidates) return out;
    out.listed = true;
    out.candidates.reserve(static_cast<std::size_t>(left));
    // Ascending order matters: walk() steps to the next pair when indices are consecutive, and
    // rows reach the sink in pair order. Bit 5 of word 2 is pair range.begin + 133.
    for (std::size_t w = 0; w < undecided.size(); ++w)
        for (std::uint64_t bits = undecided[w]; bits; bits &= bits - 1)
            out.candidates.push_back(range.begin + static_cast<std::int64_t>(64 * w) + std::countr_zero(bits));
    return out;
}

// Pairs were decided as lying under the floor, which stays true only while the threshold is not
// below it. With a floor of 3.0, a threshold of 3.2 holds; at 2.9 a dropped pair of 2.95 could be
// called first.
bool PairScan::holds(const Screened& screened) const {
    return screened.listed && internals_->panelLogThreshold >= screened.panelLogFloor;
}

ScanSummary PairScan::scanCandidates(const Screened& screened, PairSink& sink,
                                     const PairFilter& filter, const ExecutionSettings& execution) const {
    if (!holds(screened)) throw std::logic_error("the panel's threshold is below the screen's floor");
    // This range counts positions in the candidate list, not pair indices. The filter must be no
    // looser than the screen's, since pairs dropped there are not listed.
    const PairRange listed{0, static_cast<std::int64_t>(screened.candidates.size())};
    ScanSummary summary = walk(listed, screened.candidates.data(), nullptr, internals_->panelLogThreshold,
                               &sink, filter, execution);
    // Decided pairs are neither called first nor written, so only these counts need adding.
    summary.pairs += screened.decided.pairs;
    summary.exactPanelPairs += screened.decided.exactPanelPairs;
    for (std::size_t m = 0; m < summary.byMethod.size(); ++m) summary.byMethod[m] += screened.decided.byMethod[m];
    return summary;
}

// The ratio and its logarithm change together. A screen made earlier must pass holds() again
// afterwards.
void PairScan::setPanelThreshold(double ratio) {
    run_.panelThreshold = ratio;
    internals_->panelLogThreshold = logOfRatio(ratio);
}

double PairScan::provisionalPanelFloor(const ExecutionSettings& execution) const {
    const Internals& in = *internals_;
    // Written as a negation so that a NaN alpha is turned away too. A NaN floor makes holds()
    // false.
    if (!(in.alpha < 0.5)) return kNotAvailable;
    // Owns cumulants only when the scan has none; it must outlive the reference c below.
    std::unique_ptr<RatioCumulants> own;
    if (!in.cumulants) own = std::make_unique<RatioCumulants>(run_.loci, run_.parameters, execution);
    const RatioCumulants& c = in.cumulants ? *in.cumulants : *own;
    const double t = c.logThreshold(in.panelMask.data(), in.alpha);
    // The margin grows with the size of t and is at least 0.5 whatever its sign: 10 gives 9, and
    // -4 gives -4.7.
    return t - (0.5 + 0.05 * std::fabs(t));
}

}  // namespace velkonar
