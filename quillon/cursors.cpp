// Cursors: table cursors over prepared queries (with their read-ahead buffer and the
// current row each one tracks for WHERE CURRENT OF), and list cursors over the segments
// of a list column in the current row of a parent cursor.
#include <sqlite3.h>

#include <cstdint>
#include <cstring>

#include "engine.h"

namespace quillon {

namespace {

bool valid_name(const std::string &name) { return !name.empty() && name.size() < 40; }

}  // namespace

Status Association::declare_cursor(const std::string &name, int id, int kind, int mode) {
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
    if (old->stmt_id == id && !old->open) {
      old->kind = kind;
      old->mode = mode;
      return ok();
    }
    return fail(QUILLON_DUPLICATE_CURSOR, "Duplicate cursor name: " + name);
  }
  auto c = std::make_unique<Cursor>();
  c->name = name;
  c->stmt_id = id;
  c->stmt = s;
  c->kind = kind;
  c->mode = mode;
  cursors_[name] = std::move(c);
  return ok();
}

Status Association::open_cursor(const std::string &name, int id, quillon_sqlda2 *param) {
  Cursor *c = cursor(name);
  if (!c && id != 0) {
    // Opening a name not declared yet declares it as a table cursor on the statement.
    Status d = declare_cursor(name, id, QUILLON_CURSOR_TABLE, 0);
    if (!d.ok()) return d;
    c = cursor(name);
  }
  if (!c) return fail(QUILLON_INVALID_CURSOR, "Invalid cursor name: " + name);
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
  sqlite3_stmt *st = s->st;
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  Status b = bind_parameters(*s, st, param, s->plan.markers.size());
  if (b.ok()) b = bind_current_of(s->plan, st);
  if (!b.ok()) return b;
  c->buffer.clear();
  c->buffer.columns = static_cast<size_t>(sqlite3_column_count(st));
  c->on_row = false;
  c->has_rowid = false;
  c->fetched = 0;
  int rc = sqlite3_step(st);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return step_error(rc, st);
  c->open = true;
  s->cursor = name;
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
      if (s->cursor == c.name) {
        sqlite3_reset(s->st);
        s->cursor.clear();
      }
    }
  }
  c.step = Cursor::Step::fresh;
}

Status Association::buffer_rows(Cursor &c, Statement &s, size_t count) {
  RowBuffer &b = c.buffer;
  if (!b.has_row()) b.clear();
  sqlite3_stmt *st = s.st;
  size_t cols = b.columns;
  for (size_t k = 0; k < count; ++k) {
    if (c.step == Cursor::Step::done) break;
    if (c.step != Cursor::Step::pending) {
      int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) {
        c.step = Cursor::Step::done;
        sqlite3_reset(st);
        s.cursor.clear();
        break;
      }
      if (rc != SQLITE_ROW) return step_error(rc, st);
    }
    c.step = Cursor::Step::fresh;
    size_t at = b.cells.size();
    b.cells.resize(at + cols);
    for (size_t col = 0; col < cols; ++col) {
      Value v = column_value(st, static_cast<int>(col));
      RowBuffer::Cell &cell = b.cells[at + col];
      cell.kind = v.kind;
      if (v.kind == Value::integer) {
        cell.i = v.i;
      } else if (v.kind == Value::real) {
        cell.d = v.d;
      } else if (v.kind == Value::text) {
        if (v.n > UINT32_MAX) return fail(QUILLON_VALUE_TOO_LARGE, "a value is too long to buffer");
        cell.off = b.arena.size();
        cell.n = static_cast<uint32_t>(v.n);
        b.arena.append(v.p, v.n);
      }
    }
    ++b.rows;
  }
  if (c.step == Cursor::Step::done && s.cursor == c.name) {
    sqlite3_reset(st);
    s.cursor.clear();
  }
  return ok();
}

Status Association::fetch_row(Cursor &c, Statement &s, quillon_sqlda2 *select) {
  sqlite3_stmt *st = s.st;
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
  size_t n = std::min<size_t>({described, static_cast<size_t>(std::max<int16_t>(select->SQLN, 0)),
                               static_cast<size_t>(std::max<int16_t>(select->SQLD, 0))});
  for (size_t k = 0; k < n; ++k) {
    quillon_sqlvar &var = select->SQLVAR[k];
    const ColumnType &type = s.out[k].type;
    Value v = from_buffer ? c.buffer.value(row, k) : column_value(st, static_cast<int>(k));
    if (store_fast(v, type, var)) continue;
    Status w = store_value(v, type, var);
    if (!w.ok()) return w;
  }
  return ok();
}

Status Association::fetch(const std::string &name, quillon_sqlda2 *select) {
  Cursor *c = cursor(name);
  if (!c) return fail(QUILLON_INVALID_CURSOR, "Invalid cursor name: " + name);
  if (!c->open) return fail(QUILLON_CURSOR_NOT_OPEN, "cursor " + name + " is not open");
  if (lost_) return fail(QUILLON_ASSOCIATION_LOST, "the association was lost");
  if (select && !sqlda_valid(select)) return fail(QUILLON_INVALID_SQLDA, "Invalid SQLDA structure.");
  if (c->kind == QUILLON_CURSOR_LIST) return fetch_segment(*c, select);
  return fetch_row(*c, *c->stmt, select);
}

Status Association::fetch_many(const std::string &name, int count) {
  Cursor *c = cursor(name);
  if (!c) return fail(QUILLON_INVALID_CURSOR, "Invalid cursor name: " + name);
  if (!c->open) return fail(QUILLON_CURSOR_NOT_OPEN, "cursor " + name + " is not open");
  if (c->kind == QUILLON_CURSOR_LIST) return ok();
  Statement *s = statement(c->stmt_id);
  if (!s) return fail(QUILLON_INVALID_STATEMENT, "Invalid statement ID.");
  if (count <= 0) count = fetch_default_;
  // rows already buffered count towards the batch
  size_t have = c->buffer.rows - c->buffer.next;
  if (have >= static_cast<size_t>(count)) return ok();
  return buffer_rows(*c, *s, static_cast<size_t>(count) - have);
}

Status Association::close_cursor(const std::string &name) {
  Cursor *c = cursor(name);
  if (!c) return fail(QUILLON_INVALID_CURSOR, "Invalid cursor name: " + name);
  if (!c->open) return fail(QUILLON_CURSOR_NOT_OPEN, "cursor " + name + " is not open");
  Status s = ok();
  if (c->kind == QUILLON_CURSOR_LIST && c->mode == QUILLON_LIST_WRITE) s = close_list(*c);
  close(*c);
  return s;
}

// ---- lists ----

Status Association::open_list(Cursor &c, Statement &s) {
  const Plan &p = s.plan;
  Cursor *parent = cursor(p.cursor);
  if (!parent) return fail(QUILLON_INVALID_CURSOR, "Invalid cursor name: " + p.cursor);
  if (!parent->open || !parent->on_row || !parent->has_rowid)
    return fail(QUILLON_NO_CURRENT_ROW, "cursor " + p.cursor + " is not positioned on a row");
  Status t = ensure_transaction(c.mode == QUILLON_LIST_WRITE);
  if (!t.ok()) return t;
  c.schema = p.schema;
  c.table = p.table;
  c.column = p.list_column;
  c.parent_rowid = parent->rowid;
  c.segments.clear();
  c.next_segment = 0;
  c.written_segments = c.longest = c.total = 0;
  std::string q = quote_ident(c.schema) + ".";
  sqlite3_stmt *st = nullptr;
  std::string sql = "SELECT " + quote_ident(c.column) + " FROM " + q + quote_ident(c.table) + " WHERE rowid = ?1";
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
  if (rc != SQLITE_OK) return lost(engine_status(db_, rc, ""));
  sqlite3_bind_int64(st, 1, c.parent_rowid);
  rc = sqlite3_step(st);
  int64_t id = rc == SQLITE_ROW && sqlite3_column_type(st, 0) == SQLITE_INTEGER ? sqlite3_column_int64(st, 0) : 0;
  sqlite3_finalize(st);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return lost(engine_status(db_, rc, ""));
  if (rc == SQLITE_DONE) return fail(QUILLON_NO_CURRENT_ROW, "the parent row no longer exists");
  c.old_list_id = id;
  if (c.mode == QUILLON_LIST_READ) {
    c.list_id = id;
    if (id > 0) {
      sql = "SELECT \"ZEL$SEGMENT\" FROM " + q + "\"ZEL$LIST_SEGMENTS\" WHERE \"ZEL$LIST_ID\" = ?1 ORDER BY \"ZEL$SEGMENT_NUMBER\"";
      rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
      if (rc != SQLITE_OK) return lost(engine_status(db_, rc, ""));
      sqlite3_bind_int64(st, 1, id);
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const char *b = static_cast<const char *>(sqlite3_column_blob(st, 0));
        size_t n = static_cast<size_t>(sqlite3_column_bytes(st, 0));
        c.segments.emplace_back(b ? b : "", n);
        c.longest = std::max<int64_t>(c.longest, static_cast<int64_t>(n));
        c.total += static_cast<int64_t>(n);
      }
      sqlite3_finalize(st);
      if (rc != SQLITE_DONE) return lost(engine_status(db_, rc, ""));
    }
    errd_[1] = static_cast<int32_t>(c.longest);
    errd_[3] = static_cast<int32_t>(c.segments.size());
  } else {
    Status r = exec_bound(db_, "INSERT INTO " + q + "\"ZEL$LISTS\" (\"ZEL$SEGMENT_COUNT\", \"ZEL$LONGEST\", \"ZEL$TOTAL\") VALUES (0, 0, 0)");
    if (!r.ok()) return lost(r);
    c.list_id = sqlite3_last_insert_rowid(db_);
    errd_[1] = errd_[3] = 0;
  }
  errd_[4] = static_cast<int32_t>(c.total & 0xffffffff);
  errd_[5] = static_cast<int32_t>(c.total >> 32);
  c.open = true;
  return ok();
}

Status Association::fetch_segment(Cursor &c, quillon_sqlda2 *select) {
  if (c.mode != QUILLON_LIST_READ) return fail(QUILLON_INVALID_CURSOR, "the list cursor is open for writing");
  if (c.next_segment >= c.segments.size()) return fail(QUILLON_END_OF_DATA, "end of the list");
  const std::string &seg = c.segments[c.next_segment++];
  errd_[1] = static_cast<int32_t>(seg.size());
  if (!select) return ok();
  if (select->SQLN < 1 || select->SQLD < 1) return fail(QUILLON_INVALID_SQLDA, "Invalid SQLDA structure.");
  quillon_sqlvar &v = select->SQLVAR[0];
  if (!v.SQLDATA || v.SQLOCTET_LEN < 0) return fail(QUILLON_INVALID_SQLDA, "the segment entry has no data area");
  bool counted = v.SQLTYPE != QUILLON_ASCII_STRING && v.SQLTYPE != SQLDA_CHAR;
  size_t room = static_cast<size_t>(v.SQLOCTET_LEN) - (counted ? std::min<size_t>(4, static_cast<size_t>(v.SQLOCTET_LEN)) : 0);
  if (counted && v.SQLOCTET_LEN < 4) return fail(QUILLON_INVALID_SQLDA, "the segment entry is too small");
  size_t n = std::min(room, seg.size());
  if (counted) {
    uint32_t len = static_cast<uint32_t>(n);
    std::memcpy(v.SQLDATA, &len, 4);
    std::memcpy(v.SQLDATA + 4, seg.data(), n);
  } else {
    std::memcpy(v.SQLDATA, seg.data(), n);
    if (v.SQLTYPE == QUILLON_ASCII_STRING) v.SQLLEN = static_cast<int32_t>(n);
  }
  // A segment that does not fit leaves its size in the indicator.
  if (v.SQLIND) *v.SQLIND = n < seg.size() ? static_cast<int32_t>(seg.size()) : 0;
  return ok();
}

Status Association::insert_segment(Statement &s, quillon_sqlda2 *param) {
  Cursor *c = cursor(s.plan.cursor);
  if (!c) return fail(QUILLON_INVALID_CURSOR, "Invalid cursor name: " + s.plan.cursor);
  if (c->kind != QUILLON_CURSOR_LIST || c->mode != QUILLON_LIST_WRITE || !c->open)
    return fail(QUILLON_INVALID_CURSOR, "cursor " + c->name + " is not a list cursor open for writing");
  if (!param || param->SQLN < 1) return fail(QUILLON_INVALID_SQLDA, "Invalid SQLDA structure: the segment is missing");
  Value v;
  std::string scratch;
  Status r = load_value(param->SQLVAR[0], v, scratch);
  if (!r.ok()) return r;
  std::string bytes;
  if (v.kind == Value::text) bytes.assign(v.p, v.n);
  else if (v.kind != Value::null) return fail(QUILLON_INCOMPATIBLE_TYPE, "Incompatible column data type: a segment is bytes");
  sqlite3_stmt *st = nullptr;
  std::string sql = "INSERT INTO " + quote_ident(c->schema) + ".\"ZEL$LIST_SEGMENTS\" VALUES (?1, ?2, ?3)";
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(st, 1, c->list_id);
    sqlite3_bind_int64(st, 2, c->written_segments + 1);
    sqlite3_bind_blob(st, 3, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(st);
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return lost(engine_status(db_, rc, ""));
  ++c->written_segments;
  c->longest = std::max<int64_t>(c->longest, static_cast<int64_t>(bytes.size()));
  c->total += static_cast<int64_t>(bytes.size());
  errd_[2] = 1;
  return ok();
}

Status Association::close_list(Cursor &c) {
  std::string q = quote_ident(c.schema) + ".";
  Status r = exec_bound(db_, "UPDATE " + q + "\"ZEL$LISTS\" SET \"ZEL$SEGMENT_COUNT\" = CAST(?1 AS INTEGER), \"ZEL$LONGEST\" = CAST(?2 AS INTEGER), "
                             "\"ZEL$TOTAL\" = CAST(?3 AS INTEGER) WHERE \"ZEL$LIST_ID\" = CAST(?4 AS INTEGER)",
                        {std::to_string(c.written_segments), std::to_string(c.longest), std::to_string(c.total), std::to_string(c.list_id)});
  if (r.ok())
    r = exec_bound(db_, "UPDATE " + q + quote_ident(c.table) + " SET " + quote_ident(c.column) +
                            " = CAST(?1 AS INTEGER) WHERE rowid = CAST(?2 AS INTEGER)",
                   {std::to_string(c.list_id), std::to_string(c.parent_rowid)});
  if (r.ok() && c.old_list_id > 0 && c.old_list_id != c.list_id) {
    std::string id = std::to_string(c.old_list_id);
    r = exec_bound(db_, "DELETE FROM " + q + "\"ZEL$LIST_SEGMENTS\" WHERE \"ZEL$LIST_ID\" = CAST(?1 AS INTEGER)", {id});
    if (r.ok()) r = exec_bound(db_, "DELETE FROM " + q + "\"ZEL$LISTS\" WHERE \"ZEL$LIST_ID\" = CAST(?1 AS INTEGER)", {id});
  }
  c.segments.clear();
  return lost(r);
}

}  // namespace quillon
