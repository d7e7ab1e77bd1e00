/*
 * Runs a subcommand's stages and turns the exceptions they may throw into a message on err and an
 * exit status. SubcommandStopped passes its own status on without a message; exceptions of types
 * not listed here reach the caller.
 */
#include "cli/subcommand_failures.h"

#include <new>

#include "cli/memory_limit.h"
#include "cli/run_settings.h"
#include "common/stop.h"
#include "genotypes/genotype_data.h"

namespace velkonar {

int runSubcommandStages(const std::string& command, std::ostream& err, int (*stages)(void*),
                        void* context) {
    const std::string name = "velkonar " + command + ": ";
    try {
        return stages(context);
    } catch (const SubcommandStopped& stop) {
        return stop.status;
    } catch (const OptionError& e) {
        err << name << e.what() << "\n";
        return kExitUsage;
    } catch (const genotypes::ReaderOptionError& e) {
        err << name << e.what() << "\n";
        return kExitUsage;
    } catch (const genotypes::GenotypeInputError& e) {
        err << name << e.what() << "\n";
        return kExitDataError;
    } catch (const OutOfMemory& failure) {
        // Lacking memory shares the status of an unwritable output. This form knows the size
        // wanted and names it; a plain bad_alloc does not.
        err << name << "out of memory: the " << failure.what() << " needs about "
            << formatBytes(failure.estimatedBytes) << "\n";
        return kExitOutputError;
    } catch (const NumericFailure& failure) {
        err << name << failure.what() << "\n";
        return kExitNumericFailure;
    } catch (const std::bad_alloc&) {
        err << name << "out of memory\n";
        return kExitOutputError;
    }
}

}  // namespace velkonar
