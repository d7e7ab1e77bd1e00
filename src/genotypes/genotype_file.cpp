/*
 * Turns a path into loaded genotypes by settling on one format and running the reader for it. The
 * options are checked with checkOptionsFit() before anything is opened when the caller gives the
 * format, and as soon as the format is known otherwise. A PLINK fileset recognised by its path, or
 * given as PLINK, goes to the reader that takes a path; the rest pass through one TextInput, which
 * detection looks at and the chosen reader then reads. The data end up in genotypes or in
 * frequencyTable, with the reader's notes beside them.
 */
#include "genotypes/genotype_file.h"

#include "genotypes/frequency_table.h"
#include "genotypes/genepop.h"
#include "genotypes/genotype_table.h"
#include "genotypes/plink.h"
#include "genotypes/structure.h"
#include "genotypes/text_input.h"
#include "genotypes/vcf.h"

namespace velkonar::genotypes {

// The genotypes' own format wins because it is the finer one: InputFormat::Vcf stands for both VCF
// and BCF. The format of the file itself serves when there are no genotypes, as with frequency
// tables.
const char* GenotypeFile::formatLabel() const {
    return genotypes ? formatName(genotypes->format) : formatName(format);
}

// The first misfit throws, so with several unsuitable options the order of the checks decides
// which one the user hears of.
void checkOptionsFit(std::string_view source, InputFormat format, const ReaderOptions& options) {
    const auto only = [&](bool used, const char* option, InputFormat wanted, const char* what) {
        if (used && format != wanted)
            throw ReaderOptionError(std::string(option) + ": only for " + what + " input, and " +
                                    std::string(source) + " is read as " + formatName(format));
    };
    only(!options.structureColumns.empty(), "--structure-columns", InputFormat::Structure, "STRUCTURE");
    only(options.structureRows != 0, "--structure-rows", InputFormat::Structure, "STRUCTURE");
    only(options.samplesFile.has_value(), "--samples", InputFormat::Vcf, "VCF/BCF");
    // Both spellings of the option fill the same field, so the flag picks the name that the
    // message shows.
    only(options.regions.has_value(), options.regionsIsFile ? "--regions-file" : "--regions", InputFormat::Vcf,
         "VCF/BCF");
    only(options.targets.has_value(), options.targetsIsFile ? "--targets-file" : "--targets", InputFormat::Vcf,
         "VCF/BCF");
    only(options.allFilters, "--all-filters", InputFormat::Vcf, "VCF/BCF");
    only(options.rescale, "--rescale", InputFormat::FrequencyTable, "frequency-table");
    // This check lists the formats that are refused, not those accepted, so a newly added
    // InputFormat passes it until it is named here.
    if (!options.populations.empty() && (format == InputFormat::Vcf || format == InputFormat::FrequencyTable))
        throw ReaderOptionError(std::string("--population: ") + formatName(format) + " input has no populations" +
                                (format == InputFormat::Vcf ? "; choose samples with --samples" : ""));
    if (options.missing && format != InputFormat::Structure && format != InputFormat::GenotypeTable)
        throw ReaderOptionError("--missing: only for STRUCTURE and genotype-table input");
    // VCF sample names are unique already (htslib refuses others); frequency tables have no
    // ids. PLINK ids may repeat (one FID and IID twice).
    if (options.uniqueIndividuals && (format == InputFormat::Vcf || format == InputFormat::FrequencyTable))
        throw ReaderOptionError("--unique-ids: only for GENEPOP, STRUCTURE, genotype-table and PLINK input");
}

GenotypeFile readGenotypeFile(const std::string& path, std::optional<InputFormat> format,
                              const ReaderOptions& options) {
    GenotypeFile file;
    file.source = path == "-" ? "standard input" : path;
    // A format given is checked before the file is opened, one told after.
    if (format) checkOptionsFit(file.source, *format, options);
    // A fileset named by its prefix has no file of that name to open and look at.
    if (format == InputFormat::Plink || (!format && path != "-" && namesPlinkPrefix(path))) {
        // A given format has been checked above; a prefix recognised from the path has not.
        if (!format) checkOptionsFit(file.source, InputFormat::Plink, options);
        file.format = InputFormat::Plink;
        file.genotypes = readPlink(path, options);
        file.notes = file.genotypes->notes;
        return file;
    }
    TextInput input = TextInput::open(path);
    if (!format) {
        // Detection and reader share one input, as standard input cannot be opened a second time.
        format = detectFormat(input);
        checkOptionsFit(file.source, *format, options);
    }
    file.format = *format;
    switch (file.format) {
        case InputFormat::Genepop: file.genotypes = readGenepop(input, options); break;
        case InputFormat::Structure: file.genotypes = readStructure(input, options); break;
        case InputFormat::GenotypeTable: file.genotypes = readGenotypeTable(input, options); break;
        case InputFormat::Vcf: file.genotypes = readVcf(input, options); break;
        // Reached only when detection finds PLINK in the content, since a given PLINK format has
        // returned above.
        case InputFormat::Plink: file.genotypes = readPlink(input, options); break;
        // Frequency tables have no GenotypeData to carry notes, so the reader fills the file's
        // notes directly, and the copy below leaves them alone.
        case InputFormat::FrequencyTable: file.frequencyTable = readFrequencyTable(input, options, &file.notes); break;
    }
    if (file.genotypes) file.notes = file.genotypes->notes;
    return file;
}

}  // namespace velkonar::genotypes
