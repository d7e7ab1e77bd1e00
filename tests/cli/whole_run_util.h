// Helpers of the whole-run tests: private temporary folders, file access, a reader of the
// results file's sections, golden-file comparison, and plain recomputations of measures
// (direct summation over true alleles, quadrature over the prior) that the results files are
// checked against.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/records.h"
#include "support/compare.h"
#include "support/golden.h"
#include "support/temp_dir.h"

namespace velkonar::wholerun {

namespace fs = std::filesystem;

using TempDir = testing::TemporaryFolder;

// Makes a folder the working directory for one scope (the program resolves its input and
// results names against it).
class WorkingDirectory {
public:
    explicit WorkingDirectory(const fs::path& folder) : previous_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~WorkingDirectory() {
        std::error_code ignored;
        fs::current_path(previous_, ignored);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    fs::path previous_;
};

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Names of the entries of a folder, sorted (hidden ones included).
inline std::vector<std::string> listFolder(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

inline std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos
                                                                       : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

inline std::string trim(const std::string& s) {
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

inline fs::path goldenDir() { return fs::path(VELKONAR_SOURCE_DIR) / "tests/cli/golden"; }

inline void expectMatchesGolden(const std::string& actual, const std::string& goldenName) {
    testing::expectMatchesGoldenFile(actual, goldenDir() / goldenName);
}

// ---- Reading the results file back ----

// A value of the results file: scientific form, possibly with a three-digit exponent
// written without its "E" (1.0000-100). nullopt when the field is not a finite number.
inline std::optional<double> parseNumber(const std::string& field) {
    std::string s = trim(field);
    if (s.empty()) return std::nullopt;
    if (s.find('E') == std::string::npos) {
        const std::size_t sign = s.find_last_of("+-");
        if (sign != std::string::npos && sign > 0) s.insert(sign, "E");
    }
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Half a unit in the last printed digit of a scientific field (0 for a zero value).
inline double halfUlp(const std::string& field) {
    const std::string s = trim(field);
    const std::size_t point = s.find('.');
    std::size_t expStart = s.find('E');
    if (expStart == std::string::npos) expStart = s.find_last_of("+-");
    else ++expStart;
    const std::size_t digits = expStart - point - 1 - (s[expStart - 1] == 'E' ? 1 : 0);
    const int exponent = std::stoi(s.substr(expStart));
    return 0.5 * std::pow(10.0, exponent - static_cast<int>(digits));
}

struct TableRow {
    std::string name;                 // trimmed
    std::vector<std::string> fields;  // as printed, 12 characters each
    std::vector<double> values;       // NaN where the field is not a finite number
};

struct ResultsFile {
    std::vector<std::string> labels;  // per-locus table columns
    std::vector<TableRow> loci;
    TableRow mean, sd;
    std::vector<std::string> rankLabels;
    std::vector<std::pair<std::string, std::vector<int>>> ranks;
    // Correlation of table columns (i, j), i < j, 0-based, as printed.
    std::map<std::pair<std::size_t, std::size_t>, std::string> correlations;
    std::vector<std::pair<std::string, std::string>> multilocus;  // label (trimmed), value
    bool hasMultilocus = false;

    std::size_t column(const std::string& label) const {
        const auto it = std::find(labels.begin(), labels.end(), label);
        if (it == labels.end()) throw std::runtime_error("no column " + label);
        return static_cast<std::size_t>(it - labels.begin());
    }
    std::optional<std::string> multilocusValue(const std::string& label) const {
        for (const auto& [l, v] : multilocus)
            if (l == label) return v;
        return std::nullopt;
    }
};

inline std::vector<std::string> fixedFields(const std::string& line, std::size_t start,
                                            std::size_t count) {
    std::vector<std::string> fields;
    for (std::size_t c = 0; c < count; ++c)
        fields.push_back(start + 12 * c < line.size() ? line.substr(start + 12 * c, 12) : "");
    return fields;
}

inline std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

inline TableRow valueRow(const std::string& name, std::vector<std::string> fields) {
    TableRow row{trim(name), std::move(fields), {}};
    for (const std::string& f : row.fields)
        row.values.push_back(parseNumber(f).value_or(std::nan("")));
    return row;
}

// Reads the sections of a results file; throws on a layout it cannot follow.
inline ResultsFile parseResults(const std::string& text) {
    const std::vector<std::string> lines = splitLines(text);
    ResultsFile r;
    std::size_t i = 0;
    auto find = [&](const std::string& prefix) {
        while (i < lines.size() && lines[i].rfind(prefix, 0) != 0) ++i;
        if (i == lines.size()) throw std::runtime_error("no line starting with " + prefix);
        return lines[i];
    };
    const std::string header = find("Locus");
    r.labels = words(header.substr(12));
    const std::size_t c = r.labels.size();
    for (++i; i < lines.size() && lines[i].rfind(" {", 0) == 0; ++i) {
        const std::string& line = lines[i];
        r.loci.push_back(valueRow(line.substr(2, 10), fixedFields(line, 12, c)));
    }
    r.mean = valueRow("Mean", fixedFields(find("      Mean  "), 12, c));
    r.sd = valueRow("SD", fixedFields(find("        SD  "), 12, c));
    find("  Rank order of markers");
    r.rankLabels = words(find("Locus").substr(12));
    for (++i; i < lines.size() && lines[i].rfind("  ", 0) == 0; ++i) {
        std::vector<int> ranks;
        for (const std::string& f : fixedFields(lines[i], 12, r.rankLabels.size()))
            ranks.push_back(std::stoi(f));
        r.ranks.emplace_back(trim(lines[i].substr(2, 10)), ranks);
    }
    find("Spearman rank-order correlation coefficient");
    ++i;
    find("            ");  // the header of columns 2..C
    for (std::size_t row = 0; row + 1 < c; ++row) {
        const std::string& line = lines[++i];
        for (std::size_t j = row + 1; j < c; ++j)
            r.correlations[{row, j}] = trim(line.substr(12 + 12 * (j - 1), 12));
    }
    for (++i; i < lines.size(); ++i) {
        if (lines[i].rfind("  Multilocus measurements", 0) == 0) r.hasMultilocus = true;
        if (!r.hasMultilocus || lines[i].rfind("MultiLocus ", 0) != 0) continue;
        const std::string& line = lines[i];
        r.multilocus.emplace_back(trim(line.substr(0, line.size() - 18)),
                                  line.substr(line.size() - 18));
    }
    return r;
}

// ---- Plain recomputations ----

// Probability of observing allele `observed` for a gene whose true allele is `truth`.
inline double observedGivenTrue(int observed, int truth, double e, int n) {
    return (1.0 - e) * (observed == truth ? 1.0 : 0.0) + e / n;
}

// Observable outcomes of a locus with their probabilities in each IBD state, found by direct
// summation over the true alleles of the dyad's genes and over the equally likely gene
// pairings of every state. An outcome is what can be seen: DD the ordered pair of unordered
// genotypes, DH the unordered diploid genotype and the haploid allele, HH the ordered pair of
// alleles; a dominant diploid (DD, DH) shows only whether it carries allele 2.
struct StateProbabilities {
    std::map<std::vector<int>, std::array<double, 3>> outcomes;  // outcome -> P in state 0..2
};

inline StateProbabilities directStateProbabilities(DyadType dyad, const std::vector<double>& p,
                                                   double e, bool dominant) {
    const int n = static_cast<int>(p.size());
    const int genes = static_cast<int>(dyad);
    const bool diploidDominant = dominant && dyad != DyadType::HH;
    // Gene assignments of each state: the true allele of gene g is truth[source[g]], with
    // the independent sources drawn from p; several pairings per state are averaged.
    struct Pairing {
        std::vector<int> source;
        int sources;
    };
    std::vector<std::vector<Pairing>> states;
    switch (dyad) {
        case DyadType::DD:
            states = {{{{0, 1, 2, 3}, 4}},
                      {{{0, 1, 0, 2}, 3}, {{0, 1, 2, 0}, 3}, {{0, 1, 1, 2}, 3}, {{0, 1, 2, 1}, 3}},
                      {{{0, 1, 0, 1}, 2}, {{0, 1, 1, 0}, 2}}};
            break;
        case DyadType::DH:
            states = {{{{0, 1, 2}, 3}}, {{{0, 1, 0}, 2}, {{0, 1, 1}, 2}}};
            break;
        case DyadType::HH:
            states = {{{{0, 1}, 2}}, {{{0, 0}, 1}}};
            break;
    }
    auto outcomeOf = [&](const std::vector<int>& obs) {
        auto diploid = [&](int a, int b) -> std::vector<int> {
            if (diploidDominant) return {(a == 1 && b == 1) ? 1 : 2};
            return {std::min(a, b), std::max(a, b)};
        };
        std::vector<int> key;
        if (dyad == DyadType::HH) return obs;
        const std::vector<int> first = diploid(obs[0], obs[1]);
        key.insert(key.end(), first.begin(), first.end());
        key.push_back(-1);
        if (dyad == DyadType::DH) {
            key.push_back(obs[2]);
        } else {
            const std::vector<int> second = diploid(obs[2], obs[3]);
            key.insert(key.end(), second.begin(), second.end());
        }
        return key;
    };
    StateProbabilities result;
    std::vector<int> obs(static_cast<std::size_t>(genes), 1);
    for (;;) {  // every ordered tuple of observed alleles
        std::array<double, 3> probability{0.0, 0.0, 0.0};
        for (std::size_t s = 0; s < states.size(); ++s) {
            for (const Pairing& pairing : states[s]) {
                std::vector<int> truth(static_cast<std::size_t>(pairing.sources), 1);
                for (;;) {  // every tuple of true alleles of the independent sources
                    double term = 1.0;
                    for (int t : truth) term *= p[static_cast<std::size_t>(t - 1)];
                    for (int g = 0; g < genes; ++g)
                        term *= observedGivenTrue(
                            obs[static_cast<std::size_t>(g)],
                            truth[static_cast<std::size_t>(pairing.source[static_cast<std::size_t>(g)])],
                            e, n);
                    probability[s] += term / static_cast<double>(states[s].size());
                    std::size_t k = 0;
                    while (k < truth.size() && ++truth[k] > n) truth[k++] = 1;
                    if (k == truth.size()) break;
                }
            }
        }
        auto& slot = result.outcomes[outcomeOf(obs)];
        for (int s = 0; s < 3; ++s) slot[static_cast<std::size_t>(s)] += probability[static_cast<std::size_t>(s)];
        std::size_t k = 0;
        while (k < obs.size() && ++obs[k] > n) obs[k++] = 1;
        if (k == obs.size()) break;
    }
    return result;
}

// Probability of an outcome when the IBD states have the weights of the coefficients.
inline double outcomeProbability(DyadType dyad, const std::array<double, 3>& state, double k1,
                                 double k2) {
    switch (dyad) {
        case DyadType::DD:
            return (1.0 - k1 - k2) * state[0] + k1 * state[1] + k2 * state[2];
        case DyadType::DH:
            return (1.0 - k1) * state[0] + k1 * state[1];
        case DyadType::HH:
            break;
    }
    return (1.0 - k2) * state[0] + k2 * state[1];
}

// Mutual information (nats) between a relationship drawn uniformly from `relationships` and
// the outcome at the locus.
inline double directRelationshipInformation(DyadType dyad, const std::vector<double>& p,
                                            double e, bool dominant,
                                            const std::vector<Relationship>& relationships) {
    const StateProbabilities states = directStateProbabilities(dyad, p, e, dominant);
    const double r = static_cast<double>(relationships.size());
    double information = 0.0;
    for (const auto& [outcome, state] : states.outcomes) {
        double mean = 0.0;
        for (const Relationship& rel : relationships)
            mean += outcomeProbability(dyad, state, rel.ibdCoefficient1, rel.ibdCoefficient2) / r;
        for (const Relationship& rel : relationships) {
            const double pr = outcomeProbability(dyad, state, rel.ibdCoefficient1, rel.ibdCoefficient2);
            if (pr > 0.0) information += pr * std::log(pr / mean) / r;
        }
    }
    return information;
}

// Gauss-Legendre nodes and weights on [0, 1].
inline std::vector<std::pair<double, double>> gaussLegendre01(int order) {
    std::vector<std::pair<double, double>> rule;
    const double pi = std::acos(-1.0);
    for (int i = 1; i <= order; ++i) {
        double x = std::cos(pi * (i - 0.25) / (order + 0.5));
        double derivative = 0.0;
        for (int iteration = 0; iteration < 100; ++iteration) {
            double p0 = 1.0, p1 = x;
            for (int k = 2; k <= order; ++k) {
                const double p2 = ((2.0 * k - 1.0) * x * p1 - (k - 1.0) * p0) / k;
                p0 = p1;
                p1 = p2;
            }
            derivative = order * (x * p1 - p0) / (x * x - 1.0);
            const double step = p1 / derivative;
            x -= step;
            if (std::fabs(step) < testing::kNewtonConverged) break;
        }
        rule.emplace_back(0.5 * (x + 1.0), 1.0 / ((1.0 - x * x) * derivative * derivative));
    }
    return rule;
}

// Mutual information (nats) between the outcome at the locus and the IBD coefficients drawn
// from their prior: Beta(priorIbd, priorNoIbd) for DH and HH, Dirichlet over (k0, k1, k2)
// for DD. Integrated by Gauss-Legendre quadrature (the integrands are smooth when every
// prior parameter is at least 1).
inline double quadratureRelatednessInformation(DyadType dyad, const std::vector<double>& p,
                                               double e, bool dominant,
                                               const RunParameters& run, int order = 48) {
    const StateProbabilities states = directStateProbabilities(dyad, p, e, dominant);
    const auto rule = gaussLegendre01(order);
    // Quadrature points (k1, k2) with the prior density times the weight.
    std::vector<std::array<double, 3>> points;
    if (dyad == DyadType::DD) {
        const double norm = std::tgamma(run.priorNoIbd + run.priorIbd1 + run.priorIbd2) /
                            (std::tgamma(run.priorNoIbd) * std::tgamma(run.priorIbd1) *
                             std::tgamma(run.priorIbd2));
        for (const auto& [u, wu] : rule)
            for (const auto& [v, wv] : rule) {
                const double k1 = u, k2 = (1.0 - u) * v, k0 = 1.0 - k1 - k2;
                const double density = norm * std::pow(k0, run.priorNoIbd - 1) *
                                       std::pow(k1, run.priorIbd1 - 1) *
                                       std::pow(k2, run.priorIbd2 - 1);
                points.push_back({k1, k2, wu * wv * (1.0 - u) * density});
            }
    } else {
        const double a = dyad == DyadType::DH ? run.priorIbd1 : run.priorIbd2;
        const double b = run.priorNoIbd;
        const double norm = std::tgamma(a + b) / (std::tgamma(a) * std::tgamma(b));
        for (const auto& [k, w] : rule) {
            const double density = norm * std::pow(k, a - 1) * std::pow(1.0 - k, b - 1);
            points.push_back({k, k, w * density});
        }
    }
    double information = 0.0;
    for (const auto& [outcome, state] : states.outcomes) {
        double marginal = 0.0;
        for (const auto& [k1, k2, w] : points) marginal += w * outcomeProbability(dyad, state, k1, k2);
        for (const auto& [k1, k2, w] : points) {
            const double l = outcomeProbability(dyad, state, k1, k2);
            if (l > 0.0) information += w * l * std::log(l / marginal);
        }
    }
    return information;
}

// Parentage exclusion probability of a codominant locus, no typing errors.
inline double exclusionProbability(const std::vector<double>& p) {
    double pe = 0.0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        pe += p[i] * (1 - p[i]) * (1 - p[i]);
        for (std::size_t j = 0; j < p.size(); ++j)
            if (j != i) pe -= 0.5 * std::pow(p[i] * p[j], 2) * (4 - 3 * (p[i] + p[j]));
    }
    return pe;
}

// Spearman coefficient with average ranks for ties and the tie corrections; NaN when one
// list is all tied.
inline double spearman(const std::vector<double>& x, const std::vector<double>& y) {
    const std::size_t n = x.size();
    auto averageRanks = [n](const std::vector<double>& v, double& tieSum) {
        std::vector<std::size_t> order(n);
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return v[a] < v[b]; });
        std::vector<double> rank(n);
        tieSum = 0.0;
        for (std::size_t i = 0; i < n;) {
            std::size_t j = i;
            while (j + 1 < n && v[order[j + 1]] == v[order[i]]) ++j;
            const double t = static_cast<double>(j - i + 1);
            for (std::size_t k = i; k <= j; ++k) rank[order[k]] = 0.5 * static_cast<double>(i + j) + 1.0;
            tieSum += t * t * t - t;
            i = j + 1;
        }
        return rank;
    };
    double sf = 0.0, sg = 0.0;
    const std::vector<double> rx = averageRanks(x, sf), ry = averageRanks(y, sg);
    double d = 0.0;
    for (std::size_t i = 0; i < n; ++i) d += (rx[i] - ry[i]) * (rx[i] - ry[i]);
    const double en3n = static_cast<double>(n * n * n - n);
    const double fac = (1.0 - sf / en3n) * (1.0 - sg / en3n);
    return (1.0 - 6.0 / en3n * (d + (sf + sg) / 12.0)) / std::sqrt(fac);
}

}  // namespace velkonar::wholerun
