// The bridge's named numbers, one line each: trace masks, statuses, transaction kinds,
// init flags, option-word bits and the flag words of the bridge's blocks. Sources and
// tests use these names, never the numbers.
#pragma once

#include <quillon/quillonapi32.h>
#include <zelnet/zelnet.h>

#include <cstdint>

namespace zel {

// ---- trace masks: a line is written only when all bits of its mask are set in traceLevel
constexpr uint32_t TRACE_ENTRY = 0x100;          // entry line of every operation, and detail lines
constexpr uint32_t TRACE_ELAPSED = 0x200;        // elapsed time of each client-library call; call timing
constexpr uint32_t TRACE_SQLDA = 0x4000;         // SQLDA2 dumps
constexpr uint32_t TRACE_ERROR = 0x8000;         // error lines
constexpr uint32_t TRACE_CALLS = 0x40000100;     // client-library calls
constexpr uint32_t TRACE_MEMORY = 0x60000000;    // ALLOC and DEALLOC lines of the counted allocator

// ---- bridge statuses
constexpr int32_t ZEL_MISSING_HANDLE = 23000;    // "Missing <kind> in <operation>"
constexpr int32_t ZEL_NOT_DESCRIBED = -7008;     // parameters or columns not described
constexpr int32_t ZEL_BAD_VARIABLE = -7009;      // "Bad variable number "
constexpr int32_t ZEL_SEGMENT_TOO_LARGE = 1004;  // a segment larger than the caller's buffer
constexpr int32_t ZEL_TOLERATED = -4;            // a tolerated QUILLON_UNSUPPORTED
constexpr int32_t ZEL_FATAL = QUILLON_ASSOCIATION_LOST;  // 8000: fatal, the association is lost

// ---- client-library statuses the bridge acts on (named in quillonapi32.h):
//   QUILLON_END_OF_DATA 100, QUILLON_ASSOCIATION_LOST 8000, QUILLON_UNSUPPORTED -1003,
//   QUILLON_CURSOR_NOT_OPEN 24000

// ---- transaction kinds (CCtx::defTrans, defRWTrans, currTrans)
constexpr int32_t TRANS_READ_ONLY = 0;           // the default transaction after connect
constexpr int32_t TRANS_READ_COMMITTED = 1;      // read write, isolation level read committed
constexpr int32_t TRANS_REPEATABLE_READ = 2;     // read write, isolation level repeatable read
constexpr int32_t TRANS_SERIALIZABLE = 3;        // read write, serializable: defRWTrans after connect
constexpr int32_t TRANS_NONE = 4;                // currTrans after a commit or rollback
constexpr int32_t TRANS_EXPLICIT = 6;            // currTrans inside a StartTrans2 transaction

// ---- statement kinds (Stmt::type, a number the caller chooses) that the bridge tells apart;
// the transactional kinds are listed in statements.cpp
constexpr int32_t KIND_INSERT = 4;               // ExecuteInsert: the new row's key is the last output value
constexpr int32_t KIND_ENDS_TRANSACTION = 7;     // ends the transaction: currTrans becomes TRANS_NONE
constexpr int32_t KIND_ENDS_TRANSACTION_2 = 8;   // the same
constexpr int32_t KIND_STARTS_READ_WRITE = 10;   // currTrans becomes TRANS_SERIALIZABLE
constexpr int32_t KIND_STARTS_READ_ONLY = 11;    // currTrans becomes TRANS_READ_ONLY
constexpr int32_t KIND_MANUAL_TRANSACTIONS = 28; // immediate execution sets manualTransaction

// ---- prepare flags (PrepareStmt's flags argument), kept in STMT_FLAGS
constexpr uint32_t PREPARE_CACHE_REQUEST = 0x1;  // -> STMT_CACHE_REQUEST
constexpr uint32_t PREPARE_CACHED = 0x2;         // -> STMT_CACHED
constexpr uint32_t PREPARE_RELEASE_AT_END = 0x4; // -> STMT_RELEASE_AT_END
constexpr uint32_t PREPARE_KEY_INFO = 0x20;      // -> STMT_KEY_INFO

// ---- SetDefTrans's force and auto flags
constexpr int32_t SETDEF_FORCE_TRANS_TYPE = 0x1;     // force: forceTransType
constexpr int32_t SETDEF_FORCE_IN_MANUAL = 0x2;      // force: declare the default also in manual mode
constexpr int32_t SETDEF_AUTO_TRANSACTION = 0x1;     // auto: autoTransaction
constexpr int32_t SETDEF_AUTO_DEFAULT_IS_RW = 0x2;   // auto: the default transaction is defRWTrans

// ---- txRM_FLAGS of the RM block
constexpr uint32_t TXRM_STARTED = 0x4;           // set at START
constexpr uint32_t TXRM_AUTO_COMMIT = 0x8;       // the autoCommit value saved at START

// ---- init flags: ZEL_INIT_... in <zelnet/zelnet.h> (the caller passes them to Init)

// ---- option word (DotnetCtx::options)
constexpr uint32_t OPTION_RESEND = 0x2;          // options to re-send before an internal prepare
constexpr uint32_t OPTION_CALL_TIMING = 0x4;     // call timing is on

// ---- STMT_FLAGS
constexpr uint16_t STMT_RELEASE_AT_END = 0x1;    // from prepare flag 0x4
constexpr uint16_t STMT_CACHE_REQUEST = 0x2;     // from prepare flag 0x1
constexpr uint16_t STMT_CACHED = 0x4;            // from prepare flag 0x2: holds one extra use
constexpr uint16_t STMT_KEY_INFO = 0x10;         // from prepare flag 0x20
constexpr uint16_t STMT_MODE_1 = 0x400;          // execute mode 1; no automatic commit
constexpr uint16_t STMT_MODE_2 = 0x800;          // execute mode 2

// ---- CURS_FLAGS
constexpr uint32_t CURS_OPEN = 0x1;              // open at the server
constexpr uint32_t CURS_ON_ROW = 0x2;            // positioned on a row
constexpr uint32_t CURS_AT_END = 0x4;            // end of data reached
constexpr uint32_t CURS_PREFETCHED = 0x8;        // the row was fetched ahead
constexpr uint32_t CURS_AUTO_COMMIT = 0x10;      // commit when the cursor is closed
constexpr uint32_t CURS_LIST_WRITE = 0x10;       // (list cursor pairs) declared for writing
constexpr uint32_t CURS_SELECT_FLAG = 0x40;      // the cursor's statement is a select
constexpr uint32_t CURS_RELEASE_AT_END = 0x100;  // end of data releases the cursor and its statement
constexpr uint32_t CURS_NO_STMT = 0x200;         // no statement of its own; CloseCurs uses sysStmt
constexpr uint32_t CURS_CACHE_REQUEST = 0x400;   // the statement's cache request
constexpr uint32_t CURS_HAS_LIST = 0x800;        // the cursor's child is its list cursor

// ---- ZELDA_FLAGS
constexpr uint32_t ZELDA_LENGTHS_CHANGED = 0x1;  // restore SQLVAR lengths before a fetch
constexpr uint32_t ZELDA_SYSTEM = 0x4;           // block of the internal statement

// ---- column flags of a side-table entry (ZelDaPar::flags)
constexpr uint32_t ZELPAR_OWN_DATA = 0x1;        // SQLDATA points to a separate block freed with the ZelDa
constexpr uint32_t ZELPAR_DBKEY = 0x4;           // the column is a database key
constexpr uint32_t ZELPAR_IN_KEY = 0x08;         // in a constraint of type 2 or 4
constexpr uint32_t ZELPAR_PRIMARY = 0x10;        // in a constraint of type 2
constexpr uint32_t ZELPAR_READ_ONLY = 0x20;      // cannot be updated (every non-table column)
constexpr uint32_t ZELPAR_COMPUTED = 0x40;       // the field is computed
constexpr uint32_t ZELPAR_COMPUTED_18 = 0x80;    // computed, with field flags 18

// ---- times
constexpr int64_t kEpoch1970 = 35067168000000000LL;  // 1858-11-17 to 1970-01-01 in 100 ns units

}  // namespace zel
