// Reading PLINK 1 binary filesets: the .fam (one line an individual: FID IID father mother
// sex phenotype), the .bim (one line a variant: chromosome id cM position A1 A2) and the
// .bed (2 bits a call, variant after variant), into genotypes.
//
// What they become:
//  - ids: the IIDs; where one IID is given in two families, every individual is named
//    FID_IID instead (a note says so), so that the ids are told apart as plink tells them;
//  - populations: the FIDs, in order of first appearance, unless they group no one (every
//    FID 0, as plink2 writes them, or every FID its individual's IID, as plink 1.9 writes
//    them from a VCF), when the fileset has none;
//  - alleles: spelled by A1 and A2, A1 first (AlleleOrder::AsListed); a "0" or "." allele
//    (a monomorphic variant) is none, and a call of it an error. Alleles no individual read
//    carries are not named;
//  - every call is diploid: the .bed holds 2 bits a call and no ploidy, and plink stores
//    haploid calls (chrX of males, chrY, MT) as homozygous; a note counts the variants on
//    those chromosomes;
//  - each locus keeps its chromosome (as the .bim names it; "0", unknown, as none), position
//    (0: unknown) and cM, the cM unknown on a chromosome whose every variant gives 0 (plink's
//    "not given"). Loci are named by the variant id, or CHROM:POS when it is ".".
//
// The .bed is read in blocks of whole variants, never whole: its size must be 3 + variants x
// ceil(individuals / 4) bytes, after the bytes 0x6c 0x1b 0x01 (variant-major; the
// individual-major mode 0x00 of plink 1.07 is refused).
#pragma once

#include <string>
#include <string_view>

#include "genotypes/genotype_data.h"
#include "genotypes/text_input.h"

namespace velkonar::genotypes {

// The magic bytes of a variant-major .bed.
inline constexpr std::string_view kBedMagic{"\x6c\x1b\x01", 3};

// Whether `bytes` open a .bed of any mode (its first two magic bytes).
bool startsLikeBed(std::string_view bytes);

// The three files of the fileset `path` names: the .bed itself when the path ends in ".bed",
// the prefix of the three when PATH.bed exists, else the .bed itself when it is a file (its
// extension then replaced for the .bim and .fam); else the prefix.
struct PlinkFileset {
    std::string bed, bim, fam;
};
PlinkFileset plinkFileset(const std::string& path);

// Whether `path` names a fileset by its prefix: no file of that name, but a PATH.bed.
bool namesPlinkPrefix(const std::string& path);

// Reads the fileset `path` names (see plinkFileset()). Standard input ("-") is refused: a
// fileset is three files. Throws GenotypeInputError, naming the file and line (.fam, .bim) or
// the sizes (.bed).
GenotypeData readPlink(const std::string& path, const ReaderOptions& options);

// Reads the fileset whose .bed `detected` opened, told from its content: refused unless it is
// a plain file (not standard input, a pipe or compressed data), which is then closed and
// read by its path.
GenotypeData readPlink(TextInput& detected, const ReaderOptions& options);

// The same from the .fam and .bim as text and the bytes of the .bed, named `bedName` (for
// tests and fuzzers).
GenotypeData readPlink(TextInput& fam, TextInput& bim, const std::string& bedName, std::string_view bedBytes,
                       const ReaderOptions& options);

}  // namespace velkonar::genotypes
