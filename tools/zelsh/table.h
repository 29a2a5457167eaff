// Query results as aligned text tables.
#pragma once

#include <ostream>

#include "session.h"

namespace zelsh {

// Prints the result as a table: a header of column names, a rule, one line per row
// (NULL for null values; numbers right-aligned, everything else left-aligned) and a
// line "(N rows)". Widths count terminal columns, so wide characters line up.
void printTable(std::ostream& out, const ResultSet& result);

}  // namespace zelsh
