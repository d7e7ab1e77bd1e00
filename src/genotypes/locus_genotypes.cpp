/*
 * Stores the calls of one locus in the narrowest form that holds them and reads them back or
 * counts them. The add methods put typed copies in ascending order with missing ones last and pass
 * them to append(), which writes two-bit codes or one slot per gene copy, and puts calls that do
 * not fit into sparse side lists. allele() hands out indices and widens the storage through
 * rewrite() before an index would no longer fit. decode() undoes append() for either form, and
 * tally() and ploidyExamples() rely on the copy order that the add methods set up.
 */
#include "genotypes/locus_genotypes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>

#include "genotypes/text_lines.h"

namespace velkonar::genotypes {
namespace {

// Alleles looked up by a scan while they are this few; by a hash table beyond.
constexpr std::size_t kScannedAlleles = 8;

// A gene copy in `width` bytes: the allele index, or one of the two values above the largest
// index: missing, or no copy (the second of a haploid call; both of a call kept aside).
std::uint32_t missingValue(int width) { return width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1; }
std::uint32_t noCopyValue(int width) { return missingValue(width) - 1; }

// Alleles a storage holds.
std::size_t capacity(int width) {
    // Two-bit codes can only combine alleles 0 and 1.
    if (width == 0) return 2;
    if (width == 4) return static_cast<std::size_t>(std::numeric_limits<int>::max());
    // The marker for no copy is also the number of indices below it: with one byte 255 is missing
    // and 254 no copy, which leaves 0 to 253, so 254 alleles.
    return noCopyValue(width);
}

std::uint32_t load(const std::vector<std::uint8_t>& data, int width, std::size_t slot) {
    // A slot is one gene copy, so individual i owns slots 2i and 2i + 1. The wider values are read
    // with memcpy because the byte buffer is not typed as integers.
    const std::uint8_t* p = data.data() + slot * static_cast<std::size_t>(width);
    if (width == 1) return *p;
    if (width == 2) {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void store(std::vector<std::uint8_t>& data, int width, std::uint32_t value) {
    if (width == 1) {
        data.push_back(static_cast<std::uint8_t>(value));
        return;
    }
    const std::size_t at = data.size();
    data.resize(at + static_cast<std::size_t>(width));
    if (width == 2) {
        const auto v = static_cast<std::uint16_t>(value);
        std::memcpy(data.data() + at, &v, 2);
    } else {
        std::memcpy(data.data() + at, &value, 4);
    }
}

// Scrambles the bits, because the callers keep only the low ones as a table slot and numeric codes
// often lie close together.
std::uint64_t mixed(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

std::uint64_t codeHash(const std::optional<long long>& number, std::string_view text) {
    // Numbers are hashed by value, not by spelling, so "093" and "93" start at the same slot; this
    // has to agree with the comparison in allele().
    if (number) return mixed(static_cast<std::uint64_t>(*number));
    return mixed(std::hash<std::string_view>{}(text) ^ 0x5bd1e995ull);
}

// Per byte of two-bit codes, the count of each of the four codes, 16 bits each.
constexpr std::array<std::uint64_t, 256> kCodeCounts = [] {
    std::array<std::uint64_t, 256> table{};
    // Byte 0xE4 holds the codes 0, 1, 2 and 3 once each and gives 1 in each 16-bit lane; byte 0x00
    // gives 4 in the lowest lane.
    for (unsigned byte = 0; byte < 256; ++byte)
        for (unsigned k = 0; k < 4; ++k) table[byte] += std::uint64_t{1} << (16 * ((byte >> (2 * k)) & 3));
    return table;
}();

// Counts one decoded call of any ploidy. A half-missing diploid call adds one typed copy and one
// typed individual, but no complete diploid, so it cannot count as a heterozygote.
void tallyGenes(std::span<const int> genes, AlleleTally& t) {
    int typed = 0;
    for (int g : genes) {
        if (g == kMissingGene) continue;
        ++t.copies[static_cast<std::size_t>(g)];
        ++typed;
    }
    t.typedCopies += typed;
    if (typed == 0) {
        ++t.missingIndividuals;
        return;
    }
    ++t.typedIndividuals;
    if (genes.size() == 2 && typed == 2) {
        ++t.completeDiploids;
        if (genes[0] != genes[1]) ++t.heterozygotes;
    }
}

}  // namespace

LocusGenotypes::LocusGenotypes(std::string name, AlleleOrder order) : name_(std::move(name)), order_(order) {}

void LocusGenotypes::setPlace(std::string chromosome, std::int64_t position) {
    chromosome_ = std::move(chromosome);
    position_ = position;
}

int LocusGenotypes::allele(std::string_view code) {
    const std::optional<long long> number = parseInteger(code);
    const auto same = [&](std::size_t a) {
        // A number matches only a number and other text only the same text, so the two kinds of
        // code never share an allele.
        return number ? numeric_[a] && numericValue_[a] == *number : !numeric_[a] && labels_[a] == code;
    };
    // finish() empties the table but keeps the alleles, so a locus that is added to afterwards
    // gets its table rebuilt here.
    if (slots_.empty() && labels_.size() > kScannedAlleles) rehash();
    std::size_t slot = 0;
    if (slots_.empty()) {
        for (std::size_t a = 0; a < labels_.size(); ++a)
            if (same(a)) return static_cast<int>(a);
    } else {
        // The table size is a power of two, so the mask replaces a modulo. At least half of the
        // slots stay free, so the probing reaches a -1 and ends, leaving `slot` at the place for a
        // new allele.
        const std::size_t mask = slots_.size() - 1;
        for (slot = codeHash(number, code) & mask; slots_[slot] >= 0; slot = (slot + 1) & mask)
            if (same(static_cast<std::size_t>(slots_[slot]))) return slots_[slot];
    }
    const std::size_t index = labels_.size();
    // The calls are widened before the new index is given out, or it would collide with the
    // markers. The third allele (index 2) moves two-bit calls to one byte, the 255th (index 254)
    // moves one byte to two.
    if (index >= capacity(calls_.width)) rewrite(calls_.width == 0 ? 1 : 2 * calls_.width);
    labels_.emplace_back(code);
    numeric_.push_back(number.has_value());
    numericValue_.push_back(number.value_or(0));
    if (!slots_.empty()) {
        // The new label is already in labels_, so a rehash places it too; otherwise it takes the
        // free slot where the search stopped.
        if (2 * labels_.size() > slots_.size()) rehash();
        else slots_[slot] = static_cast<std::int32_t>(index);
    } else if (labels_.size() > kScannedAlleles) {
        rehash();
    }
    return static_cast<int>(index);
}

void LocusGenotypes::rehash() {
    // At least four slots per allele: the ninth allele builds a table of 64, which lasts until the
    // 33rd, when 2 x 33 exceeds 64 and the table grows to 256.
    std::size_t size = 16;
    while (size < 4 * labels_.size()) size *= 2;
    slots_.assign(size, -1);
    const std::size_t mask = size - 1;
    for (std::size_t a = 0; a < labels_.size(); ++a) {
        const std::optional<long long> number =
            numeric_[a] ? std::optional<long long>(numericValue_[a]) : std::nullopt;
        std::size_t slot = codeHash(number, labels_[a]) & mask;
        while (slots_[slot] >= 0) slot = (slot + 1) & mask;
        slots_[slot] = static_cast<std::int32_t>(a);
    }
}

std::vector<int> LocusGenotypes::orderedAlleles() const {
    std::vector<int> alleles(labels_.size());
    std::iota(alleles.begin(), alleles.end(), 0);
    if (order_ == AlleleOrder::AsListed) return alleles;
    std::stable_sort(alleles.begin(), alleles.end(), [this](int a, int b) {
        const auto ia = static_cast<std::size_t>(a);
        const auto ib = static_cast<std::size_t>(b);
        // When just one of the two codes is a number, that one sorts first: "100", "A", "93" come
        // out as 93, 100, A.
        if (numeric_[ia] != numeric_[ib]) return bool(numeric_[ia]);
        if (numeric_[ia]) return numericValue_[ia] < numericValue_[ib];
        return labels_[ia] < labels_[ib];
    });
    return alleles;
}

void LocusGenotypes::reserve(std::size_t individuals) {
    // Four calls share a byte, rounded up: 5 individuals need 2 bytes.
    if (calls_.width == 0) calls_.data.reserve((individuals + 3) / 4);
    else calls_.data.reserve(individuals * 2 * static_cast<std::size_t>(calls_.width));
}

// Calls must come in individual order without gaps: data grows only at its end, and decode() finds
// the side entries by binary search. `genes` must hold at least one copy, with typed copies
// ascending and missing ones last.
void LocusGenotypes::append(Calls& calls, std::size_t individual, std::span<const int> genes) const {
    const auto keepAside = [&] {
        calls.overflowIndividual.push_back(static_cast<std::uint32_t>(individual));
        calls.overflowStart.push_back(static_cast<std::uint32_t>(calls.overflowGenes.size()));
        calls.overflowGenes.insert(calls.overflowGenes.end(), genes.begin(), genes.end());
    };
    if (calls.width == 0) {
        // Each fourth individual opens a new byte, whose zero bits the following calls are or-ed
        // into.
        if ((individual & 3) == 0) calls.data.push_back(0);
        unsigned code = 3;
        // Since missing copies come last, a typed second copy means both are typed, and the sum of
        // the indices is the code: 0+0=0, 0+1=1, 1+1=2.
        if (genes.size() == 2 && genes[1] != kMissingGene) code = static_cast<unsigned>(genes[0] + genes[1]);
        else if (!(genes.size() == 2 && genes[0] == kMissingGene)) keepAside();
        // Individual 6 goes to bits 4 and 5 of the second byte.
        calls.data.back() = static_cast<std::uint8_t>(calls.data.back() | (code << ((individual & 3) * 2)));
        return;
    }
    const int width = calls.width;
    const auto value = [&](int gene) {
        return gene == kMissingGene ? missingValue(width) : static_cast<std::uint32_t>(gene);
    };
    if (genes.size() > 2) {
        // Two markers keep the width at two slots per individual, so later calls are still found
        // at 2i; the first marker sends decode() to the side lists.
        store(calls.data, width, noCopyValue(width));
        store(calls.data, width, noCopyValue(width));
        keepAside();
        return;
    }
    store(calls.data, width, value(genes[0]));
    store(calls.data, width, genes.size() == 2 ? value(genes[1]) : noCopyValue(width));
}

void LocusGenotypes::addHaploid(int gene) {
    const int genes[1] = {gene};
    append(calls_, count_++, genes);
    // A side entry costs 8 bytes plus 4 per copy, one-byte storage 2 bytes per individual. With
    // haploid calls only, the seventh tips it: 84 > 14 + 64. The 64 lets a few odd calls stay
    // aside in a small locus.
    if (calls_.width == 0 && 8 * calls_.overflowIndividual.size() + 4 * calls_.overflowGenes.size() > 2 * count_ + 64)
        rewrite(1);
}

void LocusGenotypes::addDiploid(int first, int second) {
    // Typed copies first, in ascending order.
    if (first == kMissingGene || (second != kMissingGene && second < first)) std::swap(first, second);
    const int genes[2] = {first, second};
    append(calls_, count_++, genes);
    // Of the diploid calls only a half-missing one adds a side entry, so the cost is checked just
    // for those.
    if (calls_.width == 0 && second == kMissingGene && first != kMissingGene &&
        8 * calls_.overflowIndividual.size() + 4 * calls_.overflowGenes.size() > 2 * count_ + 64)
        rewrite(1);
}

void LocusGenotypes::addMissing() { addDiploid(kMissingGene, kMissingGene); }

void LocusGenotypes::addBiallelicDiploids(std::span<const std::uint8_t> codes) {
    constexpr int kGenes[4][2] = {{0, 0}, {0, 1}, {1, 1}, {kMissingGene, kMissingGene}};
    std::size_t next = 0;
    // Call by call up to a whole byte, or in any other storage.
    while (next < codes.size() && (calls_.width != 0 || (count_ & 3) != 0)) {
        const std::uint8_t code = codes[next++] & 3;
        addDiploid(kGenes[code][0], kGenes[code][1]);
    }
    if (next == codes.size()) return;
    std::vector<std::uint8_t>& data = calls_.data;
    // The count is a multiple of four here, so the new bytes start on a byte boundary; up to three
    // codes are left for the loop below.
    const std::size_t whole = (codes.size() - next) / 4;
    const std::size_t at = data.size();
    data.resize(at + whole);
    const std::uint8_t* c = codes.data() + next;
    for (std::size_t b = 0; b < whole; ++b, c += 4)
        data[at + b] = static_cast<std::uint8_t>((c[0] & 3) | (c[1] & 3) << 2 | (c[2] & 3) << 4 | (c[3] & 3) << 6);
    // The count has to move on before the remaining calls are added, because append() derives
    // their bit position from it.
    count_ += 4 * whole;
    for (next += 4 * whole; next < codes.size(); ++next) {
        const std::uint8_t code = codes[next] & 3;
        addDiploid(kGenes[code][0], kGenes[code][1]);
    }
}

void LocusGenotypes::addGenotype(std::span<const int> genes) {
    if (genes.empty()) return addMissing();
    if (genes.size() == 1) return addHaploid(genes[0]);
    if (genes.size() == 2) return addDiploid(genes[0], genes[1]);
    // The caller's genes are read-only, so a copy is sorted. kMissingGene is -1 and would come
    // first in plain order; the comparison moves it to the end, where the readers expect it.
    std::vector<int> sorted(genes.begin(), genes.end());
    std::sort(sorted.begin(), sorted.end(), [](int a, int b) {
        if (a == kMissingGene || b == kMissingGene) return b == kMissingGene && a != kMissingGene;
        return a < b;
    });
    append(calls_, count_++, sorted);
}

void LocusGenotypes::finish() {
    if (calls_.width == 0 && !calls_.overflowIndividual.empty()) {
        // Calls kept aside cost their entry and copies; with bytes a call, only those of
        // more than two copies stay aside.
        std::size_t aside = 0, asideWithBytes = 0;
        for (std::size_t k = 0; k < calls_.overflowIndividual.size(); ++k) {
            const std::size_t end = k + 1 < calls_.overflowStart.size() ? calls_.overflowStart[k + 1]
                                                                        : calls_.overflowGenes.size();
            const std::size_t bytes = 8 + 4 * (end - calls_.overflowStart[k]);
            aside += bytes;
            if (end - calls_.overflowStart[k] > 2) asideWithBytes += bytes;
        }
        // Compares both forms by size. For 80 diploid calls followed by 20 haploid ones, two bits
        // take 25 + 240 bytes and one byte a copy takes 200, so the calls are rewritten.
        if (calls_.data.size() + aside > 2 * count_ + asideWithBytes) rewrite(1);
    }
    calls_.data.shrink_to_fit();
    calls_.overflowIndividual.shrink_to_fit();
    calls_.overflowStart.shrink_to_fit();
    calls_.overflowGenes.shrink_to_fit();
    // Swapping with an empty vector gives the memory back, which clear() would not; the empty
    // table is also what tells allele() to rebuild it.
    std::vector<std::int32_t>().swap(slots_);
    labels_.shrink_to_fit();
}

void LocusGenotypes::rewrite(int width) {
    Calls old = std::move(calls_);
    calls_ = Calls{};
    // The width must be set before reserve() and append(), which both read it.
    calls_.width = width;
    reserve(count_);
    std::vector<int> genes;
    for (std::size_t i = 0; i < count_; ++i) {
        // The old calls come back already sorted, as append() needs them, and allele indices do
        // not change. A haploid or half-missing call kept aside before moves into the byte slots
        // here.
        decode(old, i, &genes);
        append(calls_, i, genes);
    }
}

Call LocusGenotypes::decode(const Calls& calls, std::size_t individual, std::vector<int>* all) const {
    const auto aside = [&]() -> Call {
        const auto& in = calls.overflowIndividual;
        const auto at = std::lower_bound(in.begin(), in.end(), static_cast<std::uint32_t>(individual));
        // Code 3 without a side entry is a call with both copies missing, which is the commonest
        // meaning of that code.
        if (at == in.end() || *at != individual) {
            if (all) all->assign(2, kMissingGene);
            return Call{2, kMissingGene, kMissingGene};
        }
        const auto k = static_cast<std::size_t>(at - in.begin());
        const std::size_t start = calls.overflowStart[k];
        const std::size_t end = k + 1 < calls.overflowStart.size() ? calls.overflowStart[k + 1] : calls.overflowGenes.size();
        if (all) all->assign(calls.overflowGenes.begin() + static_cast<std::ptrdiff_t>(start),
                             calls.overflowGenes.begin() + static_cast<std::ptrdiff_t>(end));
        const int ploidy = static_cast<int>(end - start);
        // A side entry holds at least one copy, so reading its first is within bounds; the second
        // is read only when there is one.
        return Call{ploidy, calls.overflowGenes[start], ploidy > 1 ? calls.overflowGenes[start + 1] : kMissingGene};
    };
    if (calls.width == 0) {
        const unsigned code = (calls.data[individual >> 2] >> ((individual & 3) * 2)) & 3;
        if (code == 3) return aside();
        // Code 0 gives copies 0 and 0, code 1 gives 0 and 1, code 2 gives 1 and 1.
        const Call call{2, code == 2 ? 1 : 0, code == 0 ? 0 : 1};
        if (all) all->assign({call.first, call.second});
        return call;
    }
    const int width = calls.width;
    const std::uint32_t first = load(calls.data, width, 2 * individual);
    const std::uint32_t second = load(calls.data, width, 2 * individual + 1);
    // Must be tested before gene() is applied, which would turn this marker into an allele index.
    if (first == noCopyValue(width)) return aside();
    const auto gene = [&](std::uint32_t v) { return v == missingValue(width) ? kMissingGene : static_cast<int>(v); };
    const Call call = second == noCopyValue(width) ? Call{1, gene(first), kMissingGene}
                                                    : Call{2, gene(first), gene(second)};
    if (all) {
        if (call.ploidy == 1) all->assign({call.first});
        else all->assign({call.first, call.second});
    }
    return call;
}

Call LocusGenotypes::call(std::size_t individual) const { return decode(calls_, individual, nullptr); }

void LocusGenotypes::copies(std::size_t individual, std::vector<int>& genes) const {
    decode(calls_, individual, &genes);
}

LocusGenotypes::Storage LocusGenotypes::storage() const {
    switch (calls_.width) {
        case 0: return Storage::TwoBits;
        case 1: return Storage::OneByte;
        case 2: return Storage::TwoBytes;
        default: return Storage::FourBytes;
    }
}

std::size_t LocusGenotypes::storageBytes() const {
    // Counts the elements in use, not the reserved capacity; the side lists hold 4-byte integers.
    return calls_.data.size() + 4 * (calls_.overflowIndividual.size() + calls_.overflowStart.size() +
                                     calls_.overflowGenes.size());
}

AlleleTally LocusGenotypes::tally() const {
    AlleleTally t;
    // The two-bit branch writes to copies[0] and copies[1] even when fewer than two alleles are
    // named, so there are at least two entries until the resize at the end.
    t.copies.assign(std::max<std::size_t>(labels_.size(), 2), 0);
    std::vector<int> genes;
    if (calls_.width == 0) {
        std::uint64_t counts[4] = {};
        const std::size_t whole = count_ / 4;
        const std::uint8_t* data = calls_.data.data();
        for (std::size_t start = 0; start < whole;) {
            // 16 bits a code: at most 4 a byte, so 16383 bytes before the lanes are emptied.
            const std::size_t end = std::min(whole, start + 16383);
            std::uint64_t lanes = 0;
            for (std::size_t b = start; b < end; ++b) lanes += kCodeCounts[data[b]];
            for (int k = 0; k < 4; ++k) counts[k] += (lanes >> (16 * k)) & 0xFFFF;
            start = end;
        }
        // The last, partly filled byte is read call by call: its unused bit pairs are zero and the
        // table would count them as code 0.
        for (std::size_t i = 4 * whole; i < count_; ++i) ++counts[(data[i >> 2] >> ((i & 3) * 2)) & 3];
        const auto n = [&](int k) { return static_cast<std::int64_t>(counts[k]); };
        t.copies[0] += 2 * n(0) + n(1);
        t.copies[1] += n(1) + 2 * n(2);
        t.typedIndividuals = t.completeDiploids = n(0) + n(1) + n(2);
        t.typedCopies = 2 * t.typedIndividuals;
        t.heterozygotes = n(1);
        // Calls kept aside also carry code 3, so they are taken out here and tallyGenes() then
        // counts each as typed or missing: five codes 3 with two aside leave three missing calls.
        t.missingIndividuals = n(3) - static_cast<std::int64_t>(calls_.overflowIndividual.size());
        for (std::size_t k = 0; k < calls_.overflowIndividual.size(); ++k) {
            decode(calls_, calls_.overflowIndividual[k], &genes);
            tallyGenes(genes, t);
        }
    } else {
        const int width = calls_.width;
        const std::uint32_t missing = missingValue(width), noCopy = noCopyValue(width);
        for (std::size_t i = 0; i < count_; ++i) {
            const std::uint32_t first = load(calls_.data, width, 2 * i);
            const std::uint32_t second = load(calls_.data, width, 2 * i + 1);
            if (first == noCopy) {
                decode(calls_, i, &genes);
                tallyGenes(genes, t);
                continue;
            }
            // Either marker in the second slot means no typed copy there, so this is 0, 1 or 2.
            const int typed = (first != missing) + (second != missing && second != noCopy);
            if (typed == 0) {
                ++t.missingIndividuals;
                continue;
            }
            ++t.typedIndividuals;
            t.typedCopies += typed;
            if (first != missing) ++t.copies[first];
            // A haploid call has been counted as typed by now, but takes no part in the diploid
            // counts.
            if (second == noCopy) continue;
            if (second != missing) ++t.copies[second];
            if (typed == 2) {
                ++t.completeDiploids;
                if (first != second) ++t.heterozygotes;
            }
        }
    }
    t.copies.resize(labels_.size());
    return t;
}

PloidyExamples LocusGenotypes::ploidyExamples() const {
    PloidyExamples examples;
    const auto note = [&](std::size_t individual, std::size_t copies) {
        std::int64_t& example = copies == 1 ? examples.haploid : copies == 2 ? examples.diploid : examples.higher;
        // Keeps the smallest individual whatever the order of the calls, which the two-bit branch
        // needs because it looks at the side lists last.
        if (example < 0 || static_cast<std::int64_t>(individual) < example)
            example = static_cast<std::int64_t>(individual);
    };
    std::vector<int> genes;
    const auto noteAside = [&](std::size_t individual) {
        decode(calls_, individual, &genes);
        // Typed copies come first, so a missing front means that none is typed.
        if (!genes.empty() && genes.front() != kMissingGene) note(individual, genes.size());
    };
    if (calls_.width == 0) {
        // Codes 0 to 2 are typed diploid calls; every other call is kept aside.
        for (std::size_t i = 0; i < count_; ++i) {
            const std::uint8_t byte = calls_.data[i >> 2];
            if (byte == 0xFF) {
                // Four codes 3 hold no plain typed call, so the rest of the byte is skipped: i
                // goes from 8 to 11, and the loop steps to 12.
                i |= 3;
                continue;
            }
            if (((byte >> ((i & 3) * 2)) & 3) != 3) {
                note(i, 2);
                break;
            }
        }
        // A half-missing diploid call kept aside may lie before the one found above, and then
        // replaces it.
        for (std::uint32_t individual : calls_.overflowIndividual) noteAside(individual);
        return examples;
    }
    const int width = calls_.width;
    const std::uint32_t missing = missingValue(width), noCopy = noCopyValue(width);
    for (std::size_t i = 0; i < count_; ++i) {
        // Individuals are visited in ascending order, so once each ploidy has its example nothing
        // later can change the result.
        if (examples.haploid >= 0 && examples.diploid >= 0 && examples.higher >= 0) break;
        const std::uint32_t first = load(calls_.data, width, 2 * i);
        if (first == noCopy) {
            noteAside(i);
            continue;
        }
        // Typed copies come first: a missing first copy is a call with none typed.
        if (first == missing) continue;
        note(i, load(calls_.data, width, 2 * i + 1) == noCopy ? 1 : 2);
    }
    return examples;
}

}  // namespace velkonar::genotypes
