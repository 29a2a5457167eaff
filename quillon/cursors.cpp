// Cursors: table cursors over prepared queries, with their read-ahead buffer and the
// current row each one tracks for WHERE CURRENT OF; declaring, opening, fetching,
// fetch_many and closing for list cursors too (lists.cpp holds their segments).
#include <sqlite3.h>

#include <cstdint>
#include <cstring>

#include "engine.h"

namespace quillon {

namespace {

// Runs SQLite statements as named cursors: a declaration ties a name to a statement, opening binds
// the parameters and takes the first step, and a fetch hands out one row, from the read-ahead
// buffer while that holds unread rows, else from the statement itself. The statement's cursor
// field names the table cursor using it. The cursor's step says whether the statement stands on an
// unread row (pending), must be stepped for the next one (fresh) or has run out (done). Buffered
// rows are copies, so they outlast later steps.
bool valid_name(std::string_view name) { return !name.empty() && name.size() < 40; }

// Column col of the current row as column_value reads it, through the column's
// sqlite3_value: one sqlite3_column_* call (one lock of the connection's mutex) per
// column in place of two or three, which is most of what reading a row costs beyond the
// step itself. The value stays valid until the statement steps or is reset.
Value row_value(sqlite3_stmt *st, int col) {
  sqlite3_value *x = sqlite3_column_value(st, col);
  Value v;
  switch (sqlite3_value_type(x)) {
    case SQLITE_INTEGER: v.kind = Value::integer; v.i = sqlite3_value_int64(x); break;
    case SQLITE_FLOAT: v.kind = Value::real; v.d = sqlite3_value_double(x); break;
    case SQLITE_TEXT:
      v.kind = Value::text;
      // The text is asked for before its length: the call may convert the value, and the byte
      // count then describes the converted form.
      v.p = reinterpret_cast<const char *>(sqlite3_value_text(x));
      v.n = static_cast<size_t>(sqlite3_value_bytes(x));
      break;
    case SQLITE_BLOB:
      v.kind = Value::text;
      v.p = static_cast<const char *>(sqlite3_value_blob(x));
      v.n = static_cast<size_t>(sqlite3_value_bytes(x));
      // SQLite gives a null pointer for a zero-length blob; the empty string keeps p usable with n
      // = 0.
      if (!v.p) v.p = "";
      break;
    default: break;
  }
  return v;
}

}  // namespace

Status Association::declare_cursor(std::string_view name, int id, int kind, int mode) {
  // A name has 1 to 39 bytes; one of 40 is refused.
  if (!valid_name(name)) return fail(QUILLON_INVALID_CURSOR, "Invalid cursor name.");
  Statement *s = statement(id);
  if (!s) return fail(QUILLON_INVALID_STATEMENT, "Invalid statement ID: " + std::to_string(id));
  if (kind != QUILLON_CURSOR_TABLE && kind != QUILLON_CURSOR_LIST)
    return fail(QUILLON_INVALID_PARAMETER, "Invalid routine parameter: cursor kind " + std::to_string(kind));
  if (kind == QUILLON_CURSOR_TABLE && s->plan.kind != Kind::query)
    return fail(QUILLON_INVALID_SELECT_LIST, "Invalid select list: a table cursor needs a query");
  if (kind == QUILLON_CURSOR_LIST) {
    if (s->plan.kind != Kind::list_select)
      return fail(QUILLON_INVALID_SELECT_LIST, "Invalid select list: a list cursor needs SELECT <list column> WHERE CURRENT OF");
    if (mode != QUILLON_LIST_READ && mode != QUILLON_LIST_WRITE)
      return fail(QUILLON_INVALID_PARAMETER, "Invalid routine parameter: list cursor mode " + std::to_string(mode));
  }
  if (Cursor *old = cursor(name)) {
    // Declaring a closed cursor again on the same statement just updates its kind and mode; an
    // open one, or one on another statement, counts as a duplicate.
    if (old->stmt_id == id && !old->open) {
      old->kind = kind;
      old->mode = mode;
      return ok();
    }
    return fail(QUILLON_DUPLICATE_CURSOR, "Duplicate cursor name: " + std::string(name));
  }
  auto c = std::make_unique<Cursor>();
  c->name = std::string(name);
  c->stmt_id = id;
  // fetch follows this pointer without looking the ID up again, so the statement must outlive any
  // fetch through the cursor.
  c->stmt = s;
  c->kind = kind;
  c->mode = mode;
  cursors_.emplace(std::string(name), std::move(c));
  return ok();
}

Status Association::open_cursor(std::string_view name, int id, quillon_sqlda2 *param) {
  Cursor *c = cursor(name);
  if (!c && id != 0) {
    // Opening a name not declared yet declares it as a table cursor on the statement.
    Status d = declare_cursor(name, id, QUILLON_CURSOR_TABLE, 0);
    if (!d.ok()) return d;
    c = cursor(name);
  }
  if (!c) return fail(QUILLON_INVALID_CURSOR, "Invalid cursor name: " + std::string(name));
  // An ID of 0 means the statement the cursor was declared on.
  if (id != 0 && id != c->stmt_id) return fail(QUILLON_INVALID_STATEMENT, "the cursor is declared on another statement");
  Statement *s = statement(c->stmt_id);
  if (!s) return fail(QUILLON_INVALID_STATEMENT, "Invalid statement ID.");
  if (c->open) return fail(QUILLON_CURSOR_ACTIVE, "The statement ID already has an active cursor.");
  Status live = check_live(true);
  if (!live.ok()) return live;
  errd_[2] = 0;
  if (c->kind == QUILLON_CURSOR_LIST) return open_list(*c, *s);
  if (!s->cursor.empty()) return fail(QUILLON_CURSOR_ACTIVE, "The statement ID already has an active cursor.");
  Status t = ensure_transaction(false);
  if (!t.ok()) return t;
  sqlite3_stmt *st = s->st.get();
  // SQLite refuses to bind to a statement that has been stepped and not reset. Clearing the
  // bindings as well keeps values of an earlier run from showing through where nothing new is
  // bound.
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  s->idle = false;  // bound and stepped here, reset without clearing when it closes
  Status b = bind_parameters(*s, st, param, s->plan.markers.size());
  if (b.ok()) b = bind_current_of(s->plan, st);
  if (!b.ok()) return b;
  c->buffer.clear();
  c->buffer.columns = static_cast<size_t>(sqlite3_column_count(st));
  c->on_row = false;
  c->has_rowid = false;
  c->fetched = 0;
  // Stepping here lets an execution error or an empty result be reported by the open itself. The
  // row reached is not read yet, hence pending below.
  int rc = sqlite3_step(st);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return step_error(rc, st);
  c->open = true;
  s->cursor = c->name;
  // An empty result still leaves the cursor open: a fetch then reports end of data, and the cursor
  // must be closed before it is opened again.
  if (rc == SQLITE_DONE) {
    c->step = Cursor::Step::done;
    sqlite3_reset(st);
    return fail(QUILLON_END_OF_DATA, "the result is empty");
  }
  c->step = Cursor::Step::pending;
  return ok();
}

void Association::close(Cursor &c) {
  if (!c.open) return;
  c.open = false;
  c.on_row = false;
  c.buffer.clear();
  c.segments.clear();
  if (c.kind == QUILLON_CURSOR_TABLE) {
    if (Statement *s = statement(c.stmt_id)) {
      // A cursor that ran to its end has already given the statement up, and another cursor may
      // have opened on it since; resetting without this test would cut that one off.
      if (s->cursor == c.name) {
        sqlite3_reset(s->st.get());
        s->cursor.clear();
      }
    }
  }
  c.step = Cursor::Step::fresh;
}

Status Association::buffer_rows(Cursor &c, Statement &s, size_t count) {
  RowBuffer &b = c.buffer;
  // Storage is reclaimed once no unread row is left; otherwise the new rows are appended behind
  // the unread ones.
  if (!b.has_row()) b.clear();
  sqlite3_stmt *st = s.st.get();
  size_t cols = b.columns;
  // room for the batch at once (a held cursor's whole result grows as it must)
  if (count != SIZE_MAX) b.cells.reserve(b.cells.size() + std::min<size_t>(count, 4096) * cols);
  for (size_t k = 0; k < count; ++k) {
    if (c.step == Cursor::Step::done) break;
    // A pending row was already reached by the open, so stepping again would lose it.
    if (c.step != Cursor::Step::pending) {
      int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) {
        c.step = Cursor::Step::done;
        sqlite3_reset(st);
        // The copied rows no longer need the statement, so it is released while this cursor can
        // still be fetched from.
        s.cursor.clear();
        break;
      }
      if (rc != SQLITE_ROW) return step_error(rc, st);
    }
    c.step = Cursor::Step::fresh;
    for (size_t col = 0; col < cols; ++col) {
      Value v = row_value(st, static_cast<int>(col));
      RowBuffer::Cell &cell = b.cells.emplace_back();
      cell.kind = v.kind;
      if (v.kind == Value::integer) {
        cell.i = v.i;
      } else if (v.kind == Value::real) {
        cell.d = v.d;
      } else if (v.kind == Value::text) {
        if (v.n > UINT32_MAX) return fail(QUILLON_VALUE_TOO_LARGE, "a value is too long to buffer");
        // An offset, not a pointer, because the arena may move as it grows.
        cell.off = b.arena.size();
        cell.n = static_cast<uint32_t>(v.n);
        b.arena.append(v.p, v.n);
      }
    }
    ++b.rows;
  }
  // Covers a cursor whose open found no rows: it is done but still holds the statement.
  if (c.step == Cursor::Step::done && s.cursor == c.name) {
    sqlite3_reset(st);
    s.cursor.clear();
  }
  return ok();
}

Status Association::fetch_row(Cursor &c, Statement &s, quillon_sqlda2 *select) {
  sqlite3_stmt *st = s.st.get();
  bool from_buffer = c.buffer.has_row();
  size_t row = c.buffer.next;
  if (!from_buffer) {
    if (c.step == Cursor::Step::done) {
      c.on_row = false;
      return fail(QUILLON_END_OF_DATA, "end of data");
    }
    if (c.step != Cursor::Step::pending) {
      int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) {
        c.step = Cursor::Step::done;
        c.on_row = false;
        sqlite3_reset(st);
        s.cursor.clear();
        return fail(QUILLON_END_OF_DATA, "end of data");
      }
      if (rc != SQLITE_ROW) return step_error(rc, st);
    }
    c.step = Cursor::Step::fresh;
  } else {
    ++c.buffer.next;
  }
  ++c.fetched;
  errd_[2] = static_cast<int32_t>(c.fetched);
  c.on_row = true;
  size_t described = s.out.size();
  // The hidden row id follows the described columns: with 3 of them, at indexes 0 to 2, it is
  // column 3. For a buffered row it must come from the buffer, since the statement has moved on.
  if (s.plan.hidden_rowid) {
    if (from_buffer) {
      Value key = c.buffer.value(row, described);
      c.rowid = key.i;
      c.has_rowid = key.kind == Value::integer;
    } else {
      c.rowid = sqlite3_column_int64(st, static_cast<int>(described));
      c.has_rowid = true;  // a row id is never null
    }
  }
  if (!select) return ok();
  // Stores no more than the smallest of the three counts, a negative one taken as 0: 5 columns
  // with SQLN 10 and SQLD 3 fill 3 variables.
  size_t n = std::min<size_t>({described, static_cast<size_t>(std::max<int16_t>(select->SQLN, 0)),
                               static_cast<size_t>(std::max<int16_t>(select->SQLD, 0))});
  for (size_t k = 0; k < n; ++k) {
    quillon_sqlvar &var = select->SQLVAR[k];
    const ColumnType &type = s.out[k].type;
    Value v = from_buffer ? c.buffer.value(row, k) : row_value(st, static_cast<int>(k));
    if (store_fast(v, type, var)) continue;
    Status w = store_value(v, type, var);
    // The row is already counted and current here, so the next fetch goes on to the following row.
    if (!w.ok()) return w;
  }
  return ok();
}

Status Association::fetch(std::string_view name, quillon_sqlda2 *select) {
  Cursor *c = cursor(name);
  if (!c) return fail(QUILLON_INVALID_CURSOR, "Invalid cursor name: " + std::string(name));
  if (!c->open) return fail(QUILLON_CURSOR_NOT_OPEN, "cursor " + std::string(name) + " is not open");
  if (lost_) return fail(QUILLON_ASSOCIATION_LOST, "the association was lost");
  // Checked before any row is taken, so a bad SQLDA does not use one up.
  if (select && !sqlda_valid(select)) return fail(QUILLON_INVALID_SQLDA, "Invalid SQLDA structure.");
  if (c->kind == QUILLON_CURSOR_LIST) return fetch_segment(*c, select);
  return fetch_row(*c, *c->stmt, select);
}

Status Association::fetch_many(std::string_view name, int count) {
  Cursor *c = cursor(name);
  if (!c) return fail(QUILLON_INVALID_CURSOR, "Invalid cursor name: " + std::string(name));
  if (!c->open) return fail(QUILLON_CURSOR_NOT_OPEN, "cursor " + std::string(name) + " is not open");
  if (c->kind == QUILLON_CURSOR_LIST) return ok();
  Statement *s = statement(c->stmt_id);
  if (!s) return fail(QUILLON_INVALID_STATEMENT, "Invalid statement ID.");
  if (count <= 0) count = fetch_default_;
  // rows already buffered count towards the batch
  size_t have = c->buffer.rows - c->buffer.next;
  if (have >= static_cast<size_t>(count)) return ok();
  return buffer_rows(*c, *s, static_cast<size_t>(count) - have);
}

Status Association::close_cursor(std::string_view name) {
  Cursor *c = cursor(name);
  if (!c) return fail(QUILLON_INVALID_CURSOR, "Invalid cursor name: " + std::string(name));
  if (!c->open) return fail(QUILLON_CURSOR_NOT_OPEN, "cursor " + std::string(name) + " is not open");
  Status s = ok();
  // Must precede close, which clears the segments; its status is returned, but the cursor is
  // closed even if it failed.
  if (c->kind == QUILLON_CURSOR_LIST && c->mode == QUILLON_LIST_WRITE) s = close_list(*c);
  close(*c);
  return s;
}

}  // namespace quillon
