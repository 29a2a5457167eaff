// The exported calls: each checks its arguments, runs the engine and records the
// outcome in the association's SQLCA.
#include <quillon/quillonapi32.h>

#include <sqlite3.h>

#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "engine.h"
#include "os.h"
#include "pg/session.h"

using quillon::Association;
using quillon::Status;

namespace {

// With no association there is no SQLCA to record the error in, so the return code is the caller's
// sole report.
int bad_association(int a) {
  (void)a;
  return QUILLON_INVALID_ASSOCIATION;
}

// Runs f on association as, turning exceptions (allocation failures) into statuses.
template <typename A, typename F>
int run_on(A &as, F &f) {
  Status s;
  as.new_call();
  try {
    s = f(as);
  } catch (const std::bad_alloc &) {
    // This handler has to stay ahead of the next one: std::bad_alloc derives from std::exception
    // and would otherwise be reported as an engine error.
    s = quillon::fail(QUILLON_NO_MEMORY, "Memory allocation failed.");
  } catch (const std::exception &e) {
    s = quillon::fail(QUILLON_ENGINE_ERROR, std::string("internal error: ") + e.what());
  }
  // Reached after success, a failed Status and a caught exception alike, so each outcome is
  // recorded; what finish returns is the code the caller sees.
  return as.finish(s);
}

// The dispatch point between the engines: f (generic over the association's type: both
// offer the same operations) runs on the embedded association of id a, or on the server
// one. The embedded table is asked first (its look-up of the thread's last association
// takes no lock, registry.h); ids come from one counter, so no id is in both tables.
template <typename F>
int with(int a, F f) {
  if (Association *as = quillon::find_association(a)) return run_on(*as, f);
  if (quillon::pg::Session *pg = quillon::pg::find_session(a)) return run_on(*pg, f);
  return bad_association(a);
}

// g on whichever association a is, without the call's bookkeeping; bad_association when
// there is none.
template <typename G>
int look(int a, G g) {
  // There is no new_call or finish here because the error getters read what an earlier call left
  // behind, and must not record an outcome of their own over it.
  if (Association *as = quillon::find_association(a)) return g(*as);
  if (quillon::pg::Session *pg = quillon::pg::find_session(a)) return g(*pg);
  return bad_association(a);
}

// The message m cut to the caller's buffer (quillon_get_error_text).
int error_text(const std::string &m, uint16_t *length, char *buffer, int size) {
  if (!buffer || size <= 0) return QUILLON_INVALID_PARAMETER;
  // One byte is kept for the terminator, and 65535 is the most that the 16-bit length can report.
  // A 300-byte message with size 100 gives n = 99, the terminator at buffer[99] and a length of
  // 99.
  size_t n = std::min<size_t>({m.size(), static_cast<size_t>(size - 1), 65535});
  std::memcpy(buffer, m.data(), n);
  buffer[n] = '\0';
  if (length) *length = static_cast<uint16_t>(n);
  return QUILLON_OK;
}

// Item 4 of quillon_association_info: the embedded engine runs in the caller's process;
// a server association names the server's backend process once attached.
int32_t engine_process_id(const Association &) { return quillon::os::process_id(); }
// A backend id of zero means none is known yet, and the caller's own process id stands in for it.
int32_t engine_process_id(const quillon::pg::Session &s) {
  return s.backend_pid() ? s.backend_pid() : quillon::os::process_id();
}

// Cursor names are looked up as they are, without a copy.
std::string_view text_or_empty(const char *p) { return p ? std::string_view(p) : std::string_view(); }

}  // namespace

extern "C" {

// params alone decides between a server session and an embedded association. On both paths *assoc
// is assigned after the object has been built and registered, so a failed allocation leaves the
// caller's value as it was.
int quillon_associate(const char *node, const char *user, const char *password, int, int, int size1, int,
                      quillon_sqlca *sqlca, void *params, int *assoc) {
  if (!assoc) return QUILLON_INVALID_PARAMETER;
  if (quillon::pg::names_server(static_cast<const quillon_association_params *>(params))) {
    // run_on cannot help here, as there is no registered association to run on, so running out of
    // memory is turned into a code on the spot.
    try {
      *assoc = quillon::pg::add_session(
          std::make_unique<quillon::pg::Session>(quillon::new_association_id(), node, user, password, sqlca, size1));
      return QUILLON_OK;
    } catch (const std::bad_alloc &) {
      return QUILLON_NO_MEMORY;
    }
  }
  // Associations run on threads of their own: the engine must be built thread-safe.
  if (!sqlite3_threadsafe()) return QUILLON_NOT_SUPPORTED_REQUEST;
  try {
    auto a = std::make_unique<Association>(quillon::new_association_id());
    a->set_sqlca(sqlca);
    a->set_node(node);
    a->set_sizes(size1);
    // This must follow set_sqlca so that the caller's SQLCA receives the successful outcome. It
    // precedes add_association, so the object is fully set up before it can be found by its id.
    a->finish(quillon::ok());
    *assoc = quillon::add_association(std::move(a));
    return QUILLON_OK;
  } catch (const std::bad_alloc &) {
    return QUILLON_NO_MEMORY;
  }
}

int quillon_release(int a, int) {
  if (quillon::pg::Session *pg = quillon::pg::find_session(a)) {
    // The order matters: finish still needs the session to record the outcome, and the table owns
    // the session, so pg must not be used after remove_session. The embedded branch below follows
    // the same order.
    pg->release();
    pg->finish(quillon::ok());
    quillon::pg::remove_session(a);
    return QUILLON_OK;
  }
  Association *as = quillon::find_association(a);
  if (!as) return bad_association(a);
  as->release();
  as->finish(quillon::ok());
  quillon::remove_association(a);
  return QUILLON_OK;
}

int quillon_set_option(int a, int option, int value, int) {
  return with(a, [&](auto &as) -> Status {
    // An unknown option and a bad value for the known one give different codes. Either way the
    // function returns before the assignment, so option1 keeps its earlier value.
    if (option != 1) return quillon::fail(QUILLON_UNSUPPORTED, "option not supported: " + std::to_string(option));
    if (value != 1 && value != 2) return quillon::fail(QUILLON_INVALID_PARAMETER, "Invalid routine parameter.");
    as.option1 = value;
    return quillon::ok();
  });
}

int quillon_association_info(int a, int item, int size, char *buffer, int *length) {
  return with(a, [&](auto &as) -> Status {
    if (!buffer || size <= 0) return quillon::fail(QUILLON_INVALID_PARAMETER, "Invalid read or write buffer size.");
    if (item == 4) {
      // The process id is copied whole or not at all: a size of 3 is an error here, whereas the
      // text items below are cut to fit.
      if (size < 4) return quillon::fail(QUILLON_INVALID_PARAMETER, "Invalid read or write buffer size.");
      int32_t pid = engine_process_id(as);
      // memcpy is used because a char buffer need not be aligned for an int32_t. These are four
      // raw bytes with no terminator.
      std::memcpy(buffer, &pid, 4);
      if (length) *length = 4;
      return quillon::ok();
    }
    // Item 4 has already returned, so this lets 0, 1 and 2 through and refuses 3 along with
    // everything else.
    if (item < 0 || item > 2) return quillon::fail(QUILLON_INVALID_PARAMETER, "Invalid routine parameter: item " + std::to_string(item));
    std::string text = as.info(item);
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    if (length) *length = static_cast<int>(n);
    return quillon::ok();
  });
}

int quillon_execute_immediate(int a, int, const char *sql) {
  return with(a, [&](auto &as) -> Status {
    // Testing inside the lambda, not before with, sends the failure through finish, so it reaches
    // the SQLCA as well as the return code.
    if (!sql) return quillon::fail(QUILLON_INVALID_PARAMETER, "Invalid routine parameter: no SQL text");
    return as.execute_immediate(sql);
  });
}

int quillon_prepare(int a, int, const char *sql, int *stmt_id, quillon_sqlda2 **param, quillon_sqlda2 **select) {
  return with(a, [&](auto &as) -> Status {
    // The text and the id slot are required; param and select are handed to the engine unchecked.
    if (!sql || !stmt_id) return quillon::fail(QUILLON_INVALID_PARAMETER, "Invalid routine parameter.");
    return as.prepare(sql, stmt_id, param, select);
  });
}

int quillon_execute_in_out(int a, int, int stmt_id, int flag, quillon_sqlda2 *param, quillon_sqlda2 *select) {
  return with(a, [&](auto &as) -> Status {
    // A bad flag is refused before execute is reached, so the statement does not run.
    if (flag < 0 || flag > 2) return quillon::fail(QUILLON_INVALID_EXECUTE_FLAG, "Invalid execute flag.");
    return as.execute(stmt_id, param, select);
  });
}

int quillon_release_statement(int a, int count, const int *ids) {
  return with(a, [&](auto &as) { return as.release_statements(count, ids); });
}

int quillon_declare_cursor(int a, const char *name, int stmt_id, int kind, int mode) {
  // A null name becomes an empty view, because building a string_view from a null pointer is
  // undefined. The view borrows the caller's characters, so a name kept beyond this call has to be
  // copied.
  return with(a, [&](auto &as) { return as.declare_cursor(text_or_empty(name), stmt_id, kind, mode); });
}

int quillon_open_cursor(int a, const char *name, int stmt_id, quillon_sqlda2 *param) {
  return with(a, [&](auto &as) { return as.open_cursor(text_or_empty(name), stmt_id, param); });
}

int quillon_fetch(int a, const char *name, int, int, quillon_sqlda2 *select) {
  return with(a, [&](auto &as) { return as.fetch(text_or_empty(name), select); });
}

int quillon_fetch_many(int a, const char *name, int, int count) {
  return with(a, [&](auto &as) { return as.fetch_many(text_or_empty(name), count); });
}

int quillon_close_cursor(int a, const char *name) {
  return with(a, [&](auto &as) { return as.close_cursor(text_or_empty(name)); });
}

int quillon_get_sqlerrd(int a, int32_t *errd) {
  return look(a, [&](auto &as) {
    if (!errd) return QUILLON_INVALID_PARAMETER;
    // Copies six 32-bit values, so the caller's array must hold at least 24 bytes.
    std::memcpy(errd, as.errd(), 6 * sizeof(int32_t));
    return QUILLON_OK;
  });
}

int quillon_get_error(int a, int32_t *code, int32_t *w1, int32_t *w2) {
  return look(a, [&](auto &as) {
    const Status &e = as.last_error();
    // Each output may be null and is then skipped. The return value tells whether the association
    // was found, not whether its last call succeeded.
    if (code) *code = e.code;
    if (w1) *w1 = e.engine_code;
    if (w2) *w2 = e.engine_extended_code;
    return QUILLON_OK;
  });
}

int quillon_get_error_text(int a, uint16_t *length, char *buffer, int size) {
  return look(a, [&](auto &as) { return error_text(as.last_error().message, length, buffer, size); });
}

int quillon_allocate_data(int a, quillon_sqlda2 *sqlda) {
  return with(a, [&](auto &as) { return as.allocate_data(sqlda); });
}

int quillon_free_data(int a, quillon_sqlda2 *sqlda) {
  return with(a, [&](auto &as) { return as.free_data(sqlda); });
}

int quillon_get_var2(quillon_sqlda2 *sqlda, int v, int16_t *type, int32_t *length, int16_t *precision, char **data,
                     int16_t **indicator, int32_t *octet_length, int32_t *chrono_scale, int32_t *chrono_precision, int) {
  // No association is involved, so errors go back as plain codes. This check comes first because
  // the next one reads through sqlda.
  if (!quillon::sqlda_valid(sqlda)) return QUILLON_INVALID_SQLDA;
  // The index starts at zero and must lie below both the room (SQLN) and the described count
  // (SQLD). With SQLN 3 and SQLD 5, index 3 is refused, since the area has no such entry.
  if (v < 0 || v >= sqlda->SQLN || v >= sqlda->SQLD) return QUILLON_INVALID_INDEX;
  quillon_sqlvar &var = sqlda->SQLVAR[v];
  if (type) *type = var.SQLTYPE;
  if (length) *length = var.SQLLEN;
  if (precision) *precision = var.SQLPRECISION;
  if (data) *data = var.SQLDATA;
  // The cast changes the pointer's type alone; it still addresses the entry's own 32-bit
  // indicator.
  if (indicator) *indicator = reinterpret_cast<int16_t *>(var.SQLIND);
  if (octet_length) *octet_length = var.SQLOCTET_LEN;
  if (chrono_scale) *chrono_scale = var.SQLCHRONO_SCALE;
  if (chrono_precision) *chrono_precision = var.SQLCHRONO_PRECISION;
  return QUILLON_OK;
}

int quillon_get_var(quillon_sqlda2 *sqlda, int v, int16_t *type, int32_t *length, int16_t *precision, char **data,
                    int16_t **indicator, int r) {
  return quillon_get_var2(sqlda, v, type, length, precision, data, indicator, nullptr, nullptr, nullptr, r);
}

// Makes the same checks as quillon_get_var2 and changes nothing: that call hands out the entry's
// own pointers, so values written through them are already in place.
int quillon_end_var(quillon_sqlda2 *sqlda, int v) {
  if (!quillon::sqlda_valid(sqlda)) return QUILLON_INVALID_SQLDA;
  if (v < 0 || v >= sqlda->SQLN || v >= sqlda->SQLD) return QUILLON_INVALID_INDEX;
  return QUILLON_OK;
}

}  // extern "C"
