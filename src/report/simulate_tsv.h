// The check of a simulation (simulate/check.h) as one tab-separated table: every row of the
// calls, estimates and loci tables under one header, told apart by the `table` column.
#pragma once

#include <iosfwd>
#include <string>

#include "simulate/check.h"

namespace velkonar {

// "table linkage relationship estimator locus quantity pairs observed se predicted
// predicted_by z off", values in their shortest exact form, NA where none.
void writeSimulationTsv(std::ostream& out, const SimulationCheck& check);

// A value as the TSV writes it: the shortest text that reads back as the same double.
std::string checkNumber(double value);

}  // namespace velkonar
