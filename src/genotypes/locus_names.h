// Locus names as the run's input file keeps them: at most 10 characters, one token, unique.
#pragma once

#include <string>
#include <vector>

namespace velkonar::genotypes {

inline constexpr std::size_t kLocusNameWidth = 10;

// One short name per full name, in the same order. Characters that would end or quote a
// token (blanks, commas, quotes, control bytes) become '_'. A name of at most 10 bytes is
// kept; a longer one keeps its first 3 and last 6 bytes around a '~' ("rs1~567890",
// "22:~516658"), since rs numbers and positions differ at their ends. A name that is still
// taken (by an earlier locus, or by a later one that kept its own name) gets "~2", "~3", ...
// at the end of its first bytes. A UTF-8 name is cut between its characters, never inside
// one: its head stops before a character that does not fit, the tail then takes the bytes
// left ("αβγδεζηθ" gives "α~ζηθ"); a name that is not UTF-8 is cut by bytes.
std::vector<std::string> shortLocusNames(const std::vector<std::string>& fullNames);

}  // namespace velkonar::genotypes
