// The PostgreSQL client library (libpq), loaded at the first ATTACH of a server (class
// PG), not linked: a process that attaches only embedded databases never maps it nor the
// thirty-odd libraries it needs (Kerberos, LDAP, OpenSSL ...), and starts that much faster.
//
// Each libpq routine the back end calls is a pointer here with the routine's own name and
// type, in namespace quillon::pg, so that the back end's unqualified calls (PQexec(conn,
// ...)) resolve to the pointers and nothing refers to libpq's symbols when the library is
// linked (the ctest linkage.quillonapi32 holds it to that: no libpq among its needed
// libraries, no undefined PQ symbol). libpq-fe.h is included for its types only. A routine
// newly called by the back end is added to ZEL_LIBPQ_CALLS.
#pragma once
#include <libpq-fe.h>

#include "../status.h"

// Every libpq routine the back end calls.
#define ZEL_LIBPQ_CALLS(X)                                                                                          \
  X(PQbackendPID) X(PQclear) X(PQcmdStatus) X(PQcmdTuples) X(PQconnectdbParams) X(PQconnectionNeedsPassword)       \
  X(PQconnectionUsedPassword) X(PQdescribePrepared) X(PQenterPipelineMode) X(PQerrorMessage) X(PQexec)             \
  X(PQexecParams) X(PQexecPrepared) X(PQexitPipelineMode) X(PQfinish) X(PQfmod) X(PQfname) X(PQftable)             \
  X(PQftablecol) X(PQftype) X(PQgetisnull) X(PQgetlength) X(PQgetResult) X(PQgetvalue) X(PQnfields) X(PQnparams)   \
  X(PQntuples) X(PQparameterStatus) X(PQparamtype) X(PQpipelineSync) X(PQprepare) X(PQresultErrorField)            \
  X(PQresultStatus) X(PQsendQueryParams) X(PQsendQueryPrepared) X(PQsetNoticeProcessor) X(PQstatus)                \
  X(PQtransactionStatus)

namespace quillon::pg {

// The routines, null until load_libpq succeeds; set once, then never changed.
#define ZEL_LIBPQ_POINTER(name) extern decltype(&::name) name;
ZEL_LIBPQ_CALLS(ZEL_LIBPQ_POINTER)
#undef ZEL_LIBPQ_POINTER

// Loads libpq and fills the pointers, the first time it is called in the process; every
// later call returns the first call's outcome (a library missing at the first ATTACH of a
// server stays missing for the process: nothing is retried). Returns ok, or
// QUILLON_SERVER_UNREACHABLE with a message naming the library and what is wrong with it
// (cannot be loaded, or lacks a routine); after a failure no pointer is set.
//
// Symbols are resolved in the process's global scope (the library is loaded into it):
// a program that defines a libpq routine itself (bench_zelnet_pg counts round trips so)
// has its own definition called, exactly as when libpq was linked to this library.
//
// Process-wide: the outcome and the pointers, behind one std::once_flag. Thread-safe;
// lock order: the once flag is taken with no lock of this library held (ATTACH runs
// outside the association registry's lock), and inside it only the system loader's own.
Status load_libpq();

// The name load_libpq loads: libpq's soname (libpq.so.5, libpq5 since PostgreSQL 8.2).
// Defined alone in libpq_name.cpp, so that a test program linked with the static build
// can name another library by defining this function itself (the archive's definition is
// then not linked in); the shared library has its definition bound inside it and exports
// nothing that could change it.
const char *libpq_library();

}  // namespace quillon::pg
