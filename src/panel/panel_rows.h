// The values of a panel's rows that come after its loci are chosen: those combined from the
// per-locus values, the simulated test, and the accurate test of each row's loci.
#pragma once

#include "common/records.h"
#include "panel/panel.h"

namespace velkonar {

class WorkerPool;

namespace panelrows {

// Over each row's loci in input order (so the whole panel gives the results file's values).
void fillCombinedValues(const RunResults& finished, PanelStrategy& strategy);
// Every row but the whole panel from random streams of its own, seeded from the run's seed,
// the strategy and k; the whole panel takes the run's simulated values.
void simulateRows(const RunResults& finished, WorkerPool* pool, Panel& panel);
// With the accurate test: every row's threshold and power from the accurate test of its loci.
void accurateRows(const RunResults& finished, WorkerPool* pool, Panel& panel);

}  // namespace panelrows
}  // namespace velkonar
