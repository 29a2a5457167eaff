// Key information of a prepared statement's select list.
#pragma once

#include "statements.h"

namespace zel {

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
