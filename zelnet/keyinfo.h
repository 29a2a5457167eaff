// Key information of a prepared statement's select list.
#pragma once

#include "statements.h"

namespace zel {

// Column flags of an output variable's side-table entry that the key information sets.
constexpr uint32_t ZELPAR_IN_KEY = 0x08;        // in a constraint of type 2 or 4
constexpr uint32_t ZELPAR_PRIMARY = 0x10;       // in a constraint of type 2
constexpr uint32_t ZELPAR_READ_ONLY = 0x20;     // cannot be updated (every non-table column)
constexpr uint32_t ZELPAR_COMPUTED = 0x40;      // the field is computed
constexpr uint32_t ZELPAR_COMPUTED_18 = 0x80;   // computed, with field flags 18

// The key-information query text for a table (already upper-cased), with every system
// relation qualified by alias when one is given. Quotes in the table name are doubled.
std::string keyInfoQuery(const char* alias, const std::string& table);

// Marks the output columns of stmt from the system relations of its table: first every
// output column gets ZELPAR_READ_ONLY (and loses the other key flags); then one query
// over the table's fields sets the flags of the columns it names. Upper-cases
// stmt->tableName in place. Returns 0; a failure has been reported (exceptionRaised is set
// when it went to the exception callback) and the internal statement and cursor are gone.
int32_t zelKeyInfo(CCtx* ctx, const char* alias, Stmt* stmt);

}  // namespace zel
