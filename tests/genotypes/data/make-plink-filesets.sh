#!/usr/bin/env bash
# Writes the PLINK filesets of the reader's tests from the VCF files beside them, with
# Debian's plink1.9 and plink2 (scripts/setup.sh installs both). Run once; the filesets are
# committed, so the tests need neither tool.
#   yri-chr22.*         plink 1.9: A1 is the minor allele, whichever of REF and ALT it is;
#                       FID = IID (plink 1.9's --double-id)
#   families.*          plink2: A1 is ALT, "." where there is none; FID and IID split at "_";
#                       chromosome X as X
#   families-plink1.*   plink 1.9 from the same VCF: "0" where there is no allele, X as 23
set -euo pipefail
cd "$(dirname "$0")"
plink1.9 --vcf yri-chr22.vcf --make-bed --out yri-chr22 >/dev/null
plink2 --vcf families.vcf --id-delim _ --make-bed --out families >/dev/null
plink1.9 --vcf families.vcf --id-delim _ --make-bed --out families-plink1 >/dev/null
rm -f yri-chr22.log yri-chr22.nosex families.log families-plink1.log families-plink1.nosex
