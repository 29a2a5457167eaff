// Segmented strings (list columns). A list is an id kept in its column; its segments
// are rows of the hidden ZEL$LIST_SEGMENTS table of the same database, numbered from 1,
// and ZEL$LISTS keeps each list's segment count, longest segment and total length. A
// list cursor reads or writes the list in the current row of its parent cursor: read,
// it loads the segments at open and serves one per fetch; written, it builds a new list
// from the segments inserted through it and, at close, stores the new id in the parent
// row and drops the list it replaces.
#include <sqlite3.h>

#include <cstring>

#include "engine.h"

namespace quillon {

// Opens c on the list held in the parent cursor's current row. Both modes first read the id in the
// column; reading then loads the segments into memory, while writing creates an empty list whose
// id reaches the parent row only in close_list.
Status Association::open_list(Cursor &c, Statement &s) {
  const Plan &p = s.plan;
  Cursor *parent = cursor(p.cursor);
  if (!parent) return fail(QUILLON_INVALID_CURSOR, "Invalid cursor name: " + p.cursor);
  // The row is looked up again by rowid below, so a parent that has none cannot carry a list
  // cursor.
  if (!parent->open || !parent->on_row || !parent->has_rowid)
    return fail(QUILLON_NO_CURRENT_ROW, "cursor " + p.cursor + " is not positioned on a row");
  Status t = ensure_transaction(c.mode == QUILLON_LIST_WRITE);
  if (!t.ok()) return t;
  c.schema = p.schema;
  c.table = p.table;
  c.column = p.list_column;
  // Fixed at open: close_list updates this row even if the parent cursor has moved on since.
  c.parent_rowid = parent->rowid;
  c.segments.clear();
  c.next_segment = 0;
  c.written_segments = c.longest = c.total = 0;
  std::string q = quote_ident(c.schema) + ".";
  StmtPtr st;
  std::string sql = "SELECT " + quote_ident(c.column) + " FROM " + q + quote_ident(c.table) + " WHERE rowid = ?1";
  Status r = prepare_stmt(db_, sql, st);
  if (!r.ok()) return settle(r);
  sqlite3_bind_int64(st.get(), 1, c.parent_rowid);
  int rc = sqlite3_step(st.get());
  // A NULL or any other non-integer value gives id 0, which stands for no list here and in
  // close_list.
  int64_t id = rc == SQLITE_ROW && sqlite3_column_type(st.get(), 0) == SQLITE_INTEGER ? sqlite3_column_int64(st.get(), 0) : 0;
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return settle(engine_status(db_, rc, ""));
  // Finalizes the read before anything is written; rc still tells whether a row was found.
  st.reset();
  if (rc == SQLITE_DONE) return fail(QUILLON_NO_CURRENT_ROW, "the parent row no longer exists");
  c.old_list_id = id;
  if (c.mode == QUILLON_LIST_READ) {
    c.list_id = id;
    if (id > 0) {
      sql = "SELECT \"ZEL$SEGMENT\" FROM " + q + "\"ZEL$LIST_SEGMENTS\" WHERE \"ZEL$LIST_ID\" = ?1 ORDER BY \"ZEL$SEGMENT_NUMBER\"";
      r = prepare_stmt(db_, sql, st);
      if (!r.ok()) return settle(r);
      sqlite3_bind_int64(st.get(), 1, id);
      while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        // SQLite returns a null pointer for a zero-length blob, hence the empty string in its
        // place; the segment still counts as one.
        const char *b = static_cast<const char *>(sqlite3_column_blob(st.get(), 0));
        size_t n = static_cast<size_t>(sqlite3_column_bytes(st.get(), 0));
        c.segments.emplace_back(b ? b : "", n);
        c.longest = std::max<int64_t>(c.longest, static_cast<int64_t>(n));
        c.total += static_cast<int64_t>(n);
      }
      if (rc != SQLITE_DONE) return settle(engine_status(db_, rc, ""));
    }
    errd_[1] = static_cast<int32_t>(c.longest);
    errd_[3] = static_cast<int32_t>(c.segments.size());
  } else {
    r = exec_bound(db_, "INSERT INTO " + q + "\"ZEL$LISTS\" (\"ZEL$SEGMENT_COUNT\", \"ZEL$LONGEST\", \"ZEL$TOTAL\") VALUES (0, 0, 0)");
    if (!r.ok()) return settle(r);
    // Must directly follow the insert, as another insert on this connection would replace the
    // value. The later statements use it as ZEL$LIST_ID.
    c.list_id = sqlite3_last_insert_rowid(db_);
    errd_[1] = errd_[3] = 0;
  }
  // The 64-bit total is split into low and high 32 bits: 5000000000 gives 705032704 here and 1 in
  // errd_[5]. A list opened for writing reports 0 in both.
  errd_[4] = static_cast<int32_t>(c.total & 0xffffffff);
  errd_[5] = static_cast<int32_t>(c.total >> 32);
  c.open = true;
  return ok();
}

// Serves the segments loaded at open without touching the database. With two segments the third
// call reports end of data; with an empty list or no list the first one does.
Status Association::fetch_segment(Cursor &c, quillon_sqlda2 *select) {
  if (c.mode != QUILLON_LIST_READ) return fail(QUILLON_INVALID_CURSOR, "the list cursor is open for writing");
  if (c.next_segment >= c.segments.size()) return fail(QUILLON_END_OF_DATA, "end of the list");
  // The position advances before the segment is stored, so a segment that store_segment refuses is
  // not offered again.
  const std::string &seg = c.segments[c.next_segment++];
  errd_[1] = static_cast<int32_t>(seg.size());
  return store_segment(seg, select);
}

// Appends one segment to the new list and updates the counts held in the cursor; the ZEL$LISTS row
// keeps its zeros until close_list writes them.
Status Association::insert_segment(Statement &s, quillon_sqlda2 *param) {
  Cursor *c = cursor(s.plan.cursor);
  if (!c) return fail(QUILLON_INVALID_CURSOR, "Invalid cursor name: " + s.plan.cursor);
  if (c->kind != QUILLON_CURSOR_LIST || c->mode != QUILLON_LIST_WRITE || !c->open)
    return fail(QUILLON_INVALID_CURSOR, "cursor " + c->name + " is not a list cursor open for writing");
  std::string bytes;
  Status r = segment_bytes(param, bytes);
  if (!r.ok()) return r;
  sqlite3_stmt *st = reused("INSERT INTO " + quote_ident(c->schema) + ".\"ZEL$LIST_SEGMENTS\" VALUES (?1, ?2, ?3)", r);
  if (!st) return settle(r);
  ResetOnExit done(st);
  sqlite3_bind_int64(st, 1, c->list_id);
  // Numbering starts at 1, and the count grows only after the step succeeds, so a failed insert
  // leaves no gap.
  sqlite3_bind_int64(st, 2, c->written_segments + 1);
  // SQLITE_TRANSIENT makes SQLite take its own copy of bytes, which is local to this call.
  int rc = sqlite3_bind_blob(st, 3, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) return engine_status(db_, rc, "the segment cannot be written");  // never an empty segment in its place
  rc = sqlite3_step(st);
  if (rc != SQLITE_DONE) return settle(engine_status(db_, rc, ""));
  ++c->written_segments;
  c->longest = std::max<int64_t>(c->longest, static_cast<int64_t>(bytes.size()));
  c->total += static_cast<int64_t>(bytes.size());
  errd_[2] = 1;
  return ok();
}

// Finishes a written list in a fixed order: its totals, then the parent column, then removal of
// the replaced list. Each step runs only if the one before succeeded, so the old list is not
// deleted while the parent row may still refer to it.
Status Association::close_list(Cursor &c) {
  std::string q = quote_ident(c.schema) + ".";
  // The numbers are passed as decimal strings, so each CAST turns its value back into an integer
  // before it is stored or compared.
  Status r = exec_bound(db_, "UPDATE " + q + "\"ZEL$LISTS\" SET \"ZEL$SEGMENT_COUNT\" = CAST(?1 AS INTEGER), \"ZEL$LONGEST\" = CAST(?2 AS INTEGER), "
                             "\"ZEL$TOTAL\" = CAST(?3 AS INTEGER) WHERE \"ZEL$LIST_ID\" = CAST(?4 AS INTEGER)",
                        {std::to_string(c.written_segments), std::to_string(c.longest), std::to_string(c.total), std::to_string(c.list_id)});
  if (r.ok())
    r = exec_bound(db_, "UPDATE " + q + quote_ident(c.table) + " SET " + quote_ident(c.column) +
                            " = CAST(?1 AS INTEGER) WHERE rowid = CAST(?2 AS INTEGER)",
                   {std::to_string(c.list_id), std::to_string(c.parent_rowid)});
  // An old id of 0 means the column held no list, so there is nothing to remove.
  if (r.ok() && c.old_list_id > 0 && c.old_list_id != c.list_id) {
    std::string id = std::to_string(c.old_list_id);
    r = exec_bound(db_, "DELETE FROM " + q + "\"ZEL$LIST_SEGMENTS\" WHERE \"ZEL$LIST_ID\" = CAST(?1 AS INTEGER)", {id});
    if (r.ok()) r = exec_bound(db_, "DELETE FROM " + q + "\"ZEL$LISTS\" WHERE \"ZEL$LIST_ID\" = CAST(?1 AS INTEGER)", {id});
  }
  c.segments.clear();
  return settle(r);
}

}  // namespace quillon
