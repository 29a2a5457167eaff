#include "engine.h"

#include "functions.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <charconv>

#include <climits>
#include <cstring>
#include <mutex>

#include "os.h"
#include "registry.h"

namespace quillon {

namespace {

Registry<Association> &registry() {
  static Registry<Association> r;
  return r;
}
std::atomic<int> next_association{1};

bool kind_needs_database(Kind k) {
  switch (k) {
    case Kind::create_database: case Kind::attach: case Kind::disconnect: case Kind::setting:
    case Kind::set_transaction: case Kind::declare_transaction: case Kind::commit: case Kind::rollback:
      return false;
    default:
      return true;
  }
}

}  // namespace

Association *find_association(int id) { return registry().find(id); }
int add_association(std::unique_ptr<Association> a) {
  const int id = a->id();
  return registry().add(id, std::move(a));
}
void remove_association(int id) { registry().remove(id); }
int new_association_id() { return next_association.fetch_add(1, std::memory_order_relaxed); }

Association::Association(int id) : id_(id), sqlca_(&own_sqlca_) {}

Association::~Association() { release(); }

void Association::release() {
  if (db_ && in_tx_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  in_tx_ = false;
  aborted_ = false;
  read_only_db_ = false;
  as_it_stands_ = false;
  last_cursor_ = nullptr;
  cursors_.clear();
  statements_.clear();
  catalog_.clear();
  reused_.clear();
  literal_shapes_.clear();
  data_.clear();
  described_by_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  main_path_.clear();
  aliases_.clear();
}

int Association::finish(const Status &s) {
  quillon_sqlca &ca = *sqlca_;
  if (s.code == QUILLON_OK && ca.SQLCODE == QUILLON_OK && ca.SQLERRML == 0 && ca.SQLCABC == 128) {
    std::memcpy(ca.SQLERRD, errd_, sizeof errd_);  // a success after a success: only the counts move
    return QUILLON_OK;
  }
  if (s.failed()) last_error_ = s;
  return write_sqlca(ca, s, errd_);
}

std::string Association::info(int item) const {
  switch (item) {
    case 0: return node_;
    case 1: return "GENERIC";
    case 2: return QUILLON_SERVER_IDENTIFICATION;
    default: return {};
  }
}

Resolver Association::resolver() {
  Resolver r;
  r.relation = [this](const std::string &schema, const std::string &name) -> const Relation * {
    if (!db_) return nullptr;
    if (schema != "main" && !aliases_.count(schema)) return nullptr;
    return catalog_.find(db_, schema, name);
  };
  r.is_schema = [this](const std::string &alias) { return aliases_.count(alias) > 0; };
  r.table_exists = [this](const std::string &schema, const std::string &name) {
    if (!db_) return true;  // the missing database is reported instead
    Status s;
    sqlite3_stmt *st =
        reused("SELECT 1 FROM " + quote_ident(schema) + ".sqlite_master WHERE type IN ('table', 'view') AND name = ?1", s);
    if (!st) return false;
    ResetOnExit done(st);
    sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    return sqlite3_step(st) == SQLITE_ROW;
  };
  r.older_shape = [this](const std::string &schema, const std::string &name) -> std::string {
    if (!db_) return {};
    return catalog_.older_shape(db_, schema, name);
  };
  r.view_sql = [this](const std::string &schema, const std::string &name) -> std::string {
    if (!db_) return {};
    Status s;
    sqlite3_stmt *st = reused("SELECT sql FROM " + quote_ident(schema) + ".sqlite_master WHERE type = 'view' AND name = ?1", s);
    if (!st) return {};
    ResetOnExit done(st);
    sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_ROW) return {};
    const unsigned char *sql = sqlite3_column_text(st, 0);
    return sql ? reinterpret_cast<const char *>(sql) : std::string();
  };
  r.cursor_table = [this](const std::string &name, std::string &schema, std::string &table) {
    Cursor *c = cursor(name);
    if (!c) return false;
    Statement *s = statement(c->stmt_id);
    if (!s || s->plan.table.empty()) return false;
    schema = s->plan.schema;
    table = s->plan.table;
    return true;
  };
  r.charsets = [this](const std::string &schema) {
    if (!db_) return DatabaseCharsets{};
    return catalog_.charsets(db_, schema);
  };
  r.literal_cs = literal_cs_;
  r.identifier_cs = identifier_cs_;
  return r;
}

sqlite3_stmt *Association::reused(const std::string &sql, Status &s) {
  auto it = reused_.find(sql);
  if (it != reused_.end()) return it->second.get();
  StmtPtr st;
  s = prepare_stmt(db_, sql, st, SQLITE_PREPARE_PERSISTENT);
  if (!s.ok()) return nullptr;
  return reused_.emplace(sql, std::move(st)).first->second.get();
}

Cursor *Association::cursor(std::string_view name) {
  if (last_cursor_ && last_cursor_->name == name) return last_cursor_;
  auto it = cursors_.find(name);
  if (it == cursors_.end()) return nullptr;
  last_cursor_ = it->second.get();
  return last_cursor_;
}
Statement *Association::statement(int id) {
  auto it = statements_.find(id);
  return it == statements_.end() ? nullptr : it->second.get();
}

// SQLite rolled the whole transaction back on its own (an I/O error, a full disk): the
// transaction stays failed until ROLLBACK, so that no later statement runs in a fresh
// transaction the caller does not know of and no COMMIT reports success for work that
// is gone. True when that has just been found.
bool Association::notice_rollback() {
  if (!in_tx_ || !db_ || !sqlite3_get_autocommit(db_)) return false;
  in_tx_ = false;
  aborted_ = true;
  return true;
}

Status Association::settle(const Status &s) {
  if (s.code == QUILLON_ASSOCIATION_LOST) lost_ = true;
  if (s.ok() || !notice_rollback()) return s;
  Status r = s;
  r.message = "the transaction was rolled back: " + s.message;
  return r;
}

Status Association::check_live(bool need_database) {
  if (lost_) return fail(QUILLON_ASSOCIATION_LOST, "the association was lost: the database file vanished or is corrupt");
  if (need_database && !db_) return fail(QUILLON_NOT_ATTACHED, "no database is attached");
  return ok();
}

// A database file that was removed (or replaced) under the association still answers
// through its open descriptor, and a commit into it would be lost with the file. The
// files are checked where a transaction begins and before it commits (one stat of the
// path each, through SQLite's own check), not at every call.
Status Association::check_files() {
  if (!db_) return ok();
  auto moved = [&](const char *schema) {
    int m = 0;
    return sqlite3_file_control(db_, schema, SQLITE_FCNTL_HAS_MOVED, &m) == SQLITE_OK && m != 0;
  };
  if (!main_path_.empty() && moved("main")) {
    lost_ = true;
    return fail(QUILLON_ASSOCIATION_LOST, "the association was lost: the database file " + main_path_ + " vanished");
  }
  for (const auto &[alias, path] : aliases_)
    if (moved(alias.c_str())) {
      lost_ = true;
      return fail(QUILLON_ASSOCIATION_LOST, "the association was lost: the database file " + path + " vanished");
    }
  return ok();
}

// ---- transactions ----

Status Association::begin(const TxOptions &tx) {
  if (!db_) return fail(QUILLON_NOT_ATTACHED, "no database is attached");
  Status files = check_files();
  if (!files.ok()) return files;
  // A database read as it stands (without locks) is not read while a writer has it open:
  // its pages could change under the reader.
  if (as_it_stands_ && os::file_exists(main_path_ + "-wal"))
    return fail(QUILLON_LOCK_CONFLICT, "lock conflict on the database: it is being written by another connection, "
                                       "and this association reads it without locks (it cannot write beside it); "
                                       "attach it again");
  sqlite3_busy_timeout(db_, tx.wait_ms < 0 ? INT_MAX : tx.wait_ms);
  // On a database open for reading only, a READ WRITE transaction reads; its writes are
  // refused with a clear error.
  const char *sql = tx.read_only || read_only_db_ ? "BEGIN DEFERRED" : "BEGIN IMMEDIATE";
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return settle(engine_status(db_, rc, "the transaction could not start"));
  in_tx_ = true;
  tx_read_only_ = tx.read_only;
  return ok();
}

Status Association::ensure_transaction(bool write) {
  notice_rollback();
  if (aborted_) return rolled_back();
  if (!in_tx_) {
    Status s = begin(declared_);
    if (!s.ok()) return s;
  }
  if (write && tx_read_only_) return fail(QUILLON_READ_ONLY, "attempt to write in a READ ONLY transaction");
  return ok();
}

Status Association::rolled_back() const {
  return fail(QUILLON_ROLLED_BACK,
              "the transaction was rolled back by an earlier failure in it; nothing of it was kept: ROLLBACK ends it");
}

Status Association::end_transaction(bool commit) {
  notice_rollback();
  // Cursors held over the end read the rest of their rows now; the others close. A list
  // being written is completed before a commit: when that fails, nothing is committed.
  bool hold = hold_ == "ALL" || (commit && hold_ == "ON COMMIT") || (!commit && hold_ == "ON ROLLBACK");
  Status failure = ok();
  for (auto &[name, c] : cursors_) {
    if (!c->open) continue;
    Statement *s = statement(c->stmt_id);
    if (c->kind == QUILLON_CURSOR_TABLE && s && hold) {
      Status b = buffer_rows(*c, *s, SIZE_MAX);
      if (!b.failed()) continue;
    }
    if (c->kind == QUILLON_CURSOR_LIST && c->mode == QUILLON_LIST_WRITE && commit && in_tx_ && failure.ok()) failure = close_list(*c);
    close(*c);
  }
  if (aborted_) {
    aborted_ = false;
    return commit ? rolled_back() : ok();
  }
  if (!in_tx_ || !db_) {
    in_tx_ = false;
    return ok();
  }
  if (commit && failure.ok()) failure = check_files();
  if (commit && failure.ok()) {
    int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
      in_tx_ = false;
      return ok();
    }
    failure = engine_status(db_, rc, "COMMIT failed");
  }
  // A failed commit ends the transaction too: SQLite has mostly rolled it back already,
  // and what it kept open is rolled back here, so that the caller's next step starts
  // afresh and the failure is never taken for a pending commit.
  int rc = sqlite3_get_autocommit(db_) ? SQLITE_OK : sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  in_tx_ = false;
  if (!failure.ok()) {
    Status r = failure;
    r.message = "the transaction was rolled back: " + failure.message;
    if (r.code == QUILLON_ASSOCIATION_LOST) lost_ = true;
    return r;
  }
  if (rc != SQLITE_OK && !sqlite3_get_autocommit(db_)) return settle(engine_status(db_, rc, "ROLLBACK"));
  return ok();
}

// ---- databases ----

Status Association::create_database(const Plan &p) {
  if (in_tx_) return fail(QUILLON_TRANSACTION_ACTIVE, "a transaction is active; COMMIT or ROLLBACK first");
  for (const std::string *set : {&p.charsets.identifier, &p.charsets.default_set, &p.charsets.national})
    if (!charset_known(*set)) return fail(QUILLON_UNSUPPORTED, "character set not supported: " + *set);
  if (os::file_exists(p.path)) return fail(QUILLON_OBJECT_EXISTS, "the database file already exists: " + p.path);
  if (!p.alias.empty() ? aliases_.count(p.alias) > 0 : db_ != nullptr)
    return fail(QUILLON_OBJECT_EXISTS, p.alias.empty() ? "a default database is already attached"
                                                       : "the alias is already attached: " + p.alias);
  sqlite3 *fresh = nullptr;
  int rc = sqlite3_open_v2(p.path.c_str(), &fresh, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE, nullptr);
  if (rc != SQLITE_OK) {
    Status s = engine_status(fresh, rc, "the database file cannot be created: " + p.path);
    s.code = QUILLON_BAD_FILE;
    sqlite3_close_v2(fresh);
    return s;
  }
  sqlite3_extended_result_codes(fresh, 1);
  // A database is its owner's alone (mode 0600): the file is still empty here, and the
  // log and shared-memory files that SQLite makes next take the file's mode.
  os::make_private(p.path);
  Status s = exec_bound(fresh, "PRAGMA journal_mode=WAL");
  if (s.ok()) s = exec_bound(fresh, "BEGIN IMMEDIATE");
  if (s.ok()) s = Catalog::create_system(fresh, "main", p.charsets);
  if (s.ok()) s = exec_bound(fresh, "COMMIT");
  if (!s.ok() && !sqlite3_get_autocommit(fresh)) exec_bound(fresh, "ROLLBACK");
  sqlite3_close_v2(fresh);
  if (!s.ok()) {
    // A database that could not be made whole is not left behind.
    s.message = "the database file could not be created: " + s.message;
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) os::remove_file(p.path + suffix);
    return s;
  }
  Plan a;
  a.kind = Kind::attach;
  a.path = p.path;
  a.alias = p.alias;
  return attach(a);
}

namespace {

// The path as a file: URI (RFC 3986: every octet outside the unreserved set and '/'
// written as %XX), so that no character of it is taken for a URI parameter.
std::string file_uri(const std::string &path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
        c == '~' || c == '/') {
      uri.push_back(static_cast<char>(c));
    } else {
      uri.push_back('%');
      uri.push_back(hex[c >> 4]);
      uri.push_back(hex[c & 15]);
    }
  }
  return uri;
}

}  // namespace

void Association::configure(sqlite3 *db) const {
  sqlite3_extended_result_codes(db, 1);
  // The engine's SQL functions (checks, exact arithmetic, calendar, case). Registering
  // fails only without memory; a statement that calls one then fails with SQLite's
  // "no such function".
  register_functions(db);
  // Reads wait for other connections' locks from the very first one (the catalogue check
  // at attach included), as long as the declared transaction's lock wait allows.
  sqlite3_busy_timeout(db, declared_.wait_ms < 0 ? INT_MAX : declared_.wait_ms);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  sqlite3_exec(db, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);  // references are constraints
}

// Databases run in WAL mode (readers beside one writer). A database that cannot be
// written keeps the mode it has.
Status Association::use_wal(sqlite3 *db, const std::string &schema) {
  if (sqlite3_db_readonly(db, schema.c_str()) == 1) return ok();
  Status s = exec_bound(db, "PRAGMA " + quote_ident(schema) + ".journal_mode=WAL");
  if (s.code == QUILLON_LOCK_CONFLICT) return s;
  return ok();
}

// Opens the default database. A file this process cannot write, or one in a directory it
// cannot write (read-only media), is opened for reading only: when no writer has the
// database open (no -wal file), it is read as it stands (SQLite's immutable open), so
// that the reader makes no -wal or -shm file, which its owner could not write later.
// A transaction of such a reader does not start while a writer has the database open
// (a -wal file exists again): it would read pages that may change under it.
Status Association::open_default(const std::string &path, sqlite3 *&out, bool &read_only, bool &as_it_stands) {
  const bool log_exists = os::file_exists(path + "-wal");
  auto open = [&](bool as_read_only, sqlite3 *&db) -> Status {
    db = nullptr;
    // An association is used by one thread at a time: its connection needs no mutex.
    int rc = as_read_only ? sqlite3_open_v2((file_uri(path) + "?immutable=1").c_str(), &db,
                                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr)
                          : sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      Status s = engine_status(db, rc, "the database file cannot be opened: " + path);
      s.code = QUILLON_BAD_FILE;
      sqlite3_close_v2(db);
      db = nullptr;
      return s;
    }
    configure(db);
    return ok();
  };
  sqlite3 *db = nullptr;
  Status s = open(false, db);
  if (!s.ok()) return s;
  read_only = sqlite3_db_readonly(db, "main") == 1;
  bool reopen = read_only && !log_exists;
  if (!reopen) {
    s = Catalog::check_database(db, "main");
    // the directory cannot take the -wal and -shm files
    reopen = !s.ok() && (s.engine_code == SQLITE_CANTOPEN || s.engine_code == SQLITE_READONLY) && !log_exists;
  }
  if (reopen) {
    sqlite3_close_v2(db);
    s = open(true, db);
    if (!s.ok()) return s;
    read_only = true;
    as_it_stands = true;
    s = Catalog::check_database(db, "main");
  }
  if (s.ok()) s = use_wal(db, "main");
  if (!s.ok()) {
    sqlite3_close_v2(db);
    return s;
  }
  out = db;
  return ok();
}

Status Association::attach(const Plan &p) {
  if (!os::is_regular_file(p.path)) return fail(QUILLON_BAD_FILE, "the database file does not exist: " + p.path);
  if (in_tx_) return fail(QUILLON_TRANSACTION_ACTIVE, "a transaction is active; COMMIT or ROLLBACK first");
  std::string canonical = os::canonical_path(p.path);
  // One connection cannot hold the same file twice: its second write lock would wait on
  // its first.
  bool held = canonical == main_path_;
  for (const auto &[alias, path] : aliases_) held = held || canonical == path;
  if (held) return fail(QUILLON_OBJECT_EXISTS, "the database file is already attached by this association: " + p.path);
  if (p.alias.empty() || p.alias == "MAIN") {
    if (db_) return fail(QUILLON_OBJECT_EXISTS, "a default database is already attached");
    sqlite3 *db = nullptr;
    bool read_only = false, as_it_stands = false;
    Status s = open_default(p.path, db, read_only, as_it_stands);
    if (!s.ok()) return s;
    db_ = db;
    read_only_db_ = read_only;
    as_it_stands_ = as_it_stands;
    main_path_ = canonical;
    catalog_.forget("main");
    return ok();
  }
  if (aliases_.count(p.alias)) return fail(QUILLON_OBJECT_EXISTS, "the alias is already attached: " + p.alias);
  if (!db_) {
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      Status s = engine_status(db, rc, "the engine cannot start");
      sqlite3_close_v2(db);
      return s;
    }
    configure(db);
    db_ = db;
  }
  StmtPtr st;
  std::string sql = "ATTACH DATABASE ?1 AS " + quote_ident(p.alias);
  int rc = prepare_stmt(db_, sql, st).ok() ? SQLITE_OK : sqlite3_extended_errcode(db_);
  if (rc == SQLITE_OK) {
    rc = sqlite3_bind_text(st.get(), 1, p.path.c_str(), -1, SQLITE_TRANSIENT);
    if (rc == SQLITE_OK) rc = sqlite3_step(st.get());
  }
  st.reset();
  if (rc != SQLITE_DONE) {
    Status s = engine_status(db_, rc, "the database file cannot be attached: " + p.path);
    s.code = QUILLON_BAD_FILE;
    return s;
  }
  Status s = Catalog::check_database(db_, p.alias);
  if (!s.ok()) {
    exec_bound(db_, "DETACH DATABASE " + quote_ident(p.alias));
    return s;
  }
  s = use_wal(db_, p.alias);
  if (!s.ok()) {
    exec_bound(db_, "DETACH DATABASE " + quote_ident(p.alias));
    return s;
  }
  aliases_[p.alias] = canonical;
  catalog_.forget(p.alias);
  literal_shapes_.clear();  // a shape refused for want of the alias may now be usable
  return ok();
}

Status Association::disconnect(const Plan &p) {
  if (p.alias.empty()) {
    release();
    lost_ = false;
    return ok();
  }
  if (!aliases_.count(p.alias)) return fail(QUILLON_NO_SUCH_OBJECT, "no database is attached with the alias " + p.alias);
  if (in_tx_) return fail(QUILLON_TRANSACTION_ACTIVE, "a transaction is active; COMMIT or ROLLBACK first");
  catalog_.forget(p.alias);
  reused_.clear();  // statements that may name the alias
  literal_shapes_.clear();
  Status s = exec_bound(db_, "DETACH DATABASE " + quote_ident(p.alias));
  if (!s.ok()) return s;
  aliases_.erase(p.alias);
  return ok();
}

// ---- statements ----

Status Association::run_control(const Plan &p) {
  switch (p.kind) {
    case Kind::create_database: return create_database(p);
    case Kind::attach: return attach(p);
    case Kind::disconnect: return disconnect(p);
    case Kind::commit: return end_transaction(true);
    case Kind::rollback: return end_transaction(false);
    case Kind::set_transaction:
      if (aborted_) return rolled_back();
      if (in_tx_ && db_ && !sqlite3_get_autocommit(db_))
        return fail(QUILLON_TRANSACTION_ACTIVE, "a transaction is already active; COMMIT or ROLLBACK first");
      in_tx_ = false;
      return begin(p.tx);
    case Kind::declare_transaction:
      declared_ = p.tx;
      return ok();
    case Kind::setting: {
      literal_shapes_.clear();  // their literals were decoded by the settings' sets
      std::string v = p.value;
      for (char &c : v)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (p.setting == "DIALECT") {
        if (v != "SQL99" && v != "SQL92" && v != "SQL89" && v != "SQLV40" && v != "MIA")
          return fail(QUILLON_UNSUPPORTED, "dialect not supported: " + p.value);
        dialect_ = v;
        return ok();
      }
      if (p.setting == "HOLD CURSORS") {
        if (v != "ALL" && v != "ON COMMIT" && v != "ON ROLLBACK" && v != "NONE")
          return fail(QUILLON_UNSUPPORTED, "hold cursors setting not supported: " + p.value);
        hold_ = v;
        return ok();
      }
      if (p.setting == "PREPARE TRANSACTIONS") {
        if (v != "MODE UNCHANGED") return fail(QUILLON_UNSUPPORTED, "prepare transactions setting not supported: " + p.value);
        return ok();
      }
      // character sets: the name must be one the runtime's catalogue knows
      if (!charset_known(v))
        return fail(QUILLON_UNSUPPORTED, "character set not supported: " + p.value);
      if (p.setting == "LITERAL CHARACTER SET") literal_cs_ = v;
      else if (p.setting == "IDENTIFIER CHARACTER SET") identifier_cs_ = v;
      else if (p.setting == "DEFAULT CHARACTER SET") default_cs_ = v;
      else national_cs_ = v;
      return ok();
    }
    default:
      return fail(QUILLON_ENGINE_ERROR, "internal: not a control statement");
  }
}

// ---- inserts of literals ----

namespace {

constexpr size_t kLiteralShapes = 256;  // shapes kept at most (then the cache starts afresh)

// One literal of an INSERT of literals: its token, its class in the shape ('n' null, 'i'
// integer, 'f' other number, 's' text) and its sign.
struct LiteralToken {
  const Token *token;
  char cls;
  bool negative;
};

// Whether t is the punctuation c (Token::is_punct for one character, without comparing texts).
bool punct(const Token &t, char c) { return t.kind == Tok::punct && t.text.size() == 1 && t.text[0] == c; }

// An INSERT INTO name [(names)] VALUES (v, ...) whose every v is a literal ([+|-] number,
// 'text' or NULL): its literals and its shape, the literals' classes, a new line and the
// text with a marker for each literal (rebuilt from the tokens, names quoted as written),
// which starts at *marked in shape; *first the index of the token that begins the first
// literal. False for any other text.
bool literal_insert_form(const std::vector<Token> &t, std::vector<LiteralToken> &literals, std::string &shape,
                         size_t *marked, size_t *first) {
  auto at = [&](size_t k) -> const Token & { return t[std::min(k, t.size() - 1)]; };
  literals.clear();
  shape.clear();
  size_t k = 3;
  if (!at(0).is("INSERT") || !at(1).is("INTO") || !at(2).is_name()) return false;
  if (punct(at(k), '.')) {
    if (!at(k + 1).is_name()) return false;
    k += 2;
  }
  if (punct(at(k), '(')) {
    for (++k;; k += 2) {
      if (!at(k).is_name()) return false;
      if (punct(at(k + 1), ')')) break;
      if (!punct(at(k + 1), ',')) return false;
    }
    k += 2;
  }
  if (!at(k).is("VALUES") || !punct(at(k + 1), '(')) return false;
  const size_t head = k + 2;
  *first = head;
  // One literal a step: [sign] value, then "," or the closing ")".
  k = head;
  for (;;) {
    bool negative = false;
    if (punct(at(k), '-') || punct(at(k), '+')) {
      negative = punct(at(k), '-');
      if (at(++k).kind != Tok::number) return false;
    }
    const Token &v = at(k);
    char cls = v.kind == Tok::number ? (v.text.find_first_of(".eE") == std::string::npos ? 'i' : 'f')
               : v.kind == Tok::string ? 's'
               : v.is("NULL")          ? 'n'
                                       : '\0';
    if (cls == '\0') return false;
    literals.push_back({&v, cls, negative});
    if (punct(at(k + 1), ')')) break;
    if (!punct(at(k + 1), ',')) return false;
    k += 2;
  }
  k += 2;
  if (punct(at(k), ';')) ++k;
  if (at(k).kind != Tok::end) return false;
  // The shape is written in one piece, its length counted first: the library's string
  // routines cost more a call than the few characters each would add.
  size_t size = 1 + literals.size() * 3 - 2 + 1;  // the new line, "?, ?, ... ?" and ")"
  for (const LiteralToken &l : literals) size += l.negative ? 2 : 1;
  for (size_t j = 0; j < head; ++j) {
    size += t[j].text.size() + 1;
    if (t[j].kind == Tok::ident) size += 2 + static_cast<size_t>(std::count(t[j].text.begin(), t[j].text.end(), '"'));
  }
  shape.resize(size);
  char *w = shape.data();
  for (const LiteralToken &l : literals) {
    if (l.negative) *w++ = '-';
    *w++ = l.cls;
  }
  *w++ = '\n';
  *marked = static_cast<size_t>(w - shape.data());
  for (size_t j = 0; j < head; ++j) {
    const Token &tk = t[j];
    const bool quoted = tk.kind == Tok::ident;
    if (quoted) *w++ = '"';
    for (char c : tk.text) {
      if (quoted && c == '"') *w++ = '"';
      *w++ = c;
    }
    if (quoted) *w++ = '"';
    *w++ = ' ';
  }
  for (size_t j = 0; j < literals.size(); ++j) {
    if (j > 0) {
      *w++ = ',';
      *w++ = ' ';
    }
    *w++ = '?';
  }
  *w++ = ')';
  return static_cast<size_t>(w - shape.data()) == size;
}

// Whether a column takes a literal of class cls exactly as it takes that value bound as
// a parameter: integers into integer columns without a scale and into floating columns,
// other numbers into floating columns, texts into text and date-time columns, NULL into
// any. Anything else (a fraction into an exact column, a number into a text column) is
// left to the ordinary way.
bool takes_literal(const Marker &m, char cls) {
  if (!m.has_target || m.role != Marker::value) return false;
  const ColumnType &c = m.target;
  switch (cls) {
    case 'n': return !c.is_list();
    case 'i': return c.is_float() || (c.is_integer() && c.sqltype != SQLDA_DECIMAL && c.scale() == 0);
    case 'f': return c.is_float();
    case 's': return c.is_time() || (c.is_text() && c.sqltype != SQLDA_VARBYTE && c.sqltype != QUILLON_VARBYTE);
    default: return false;
  }
}

// The value of an integer literal's digits, with its sign; false beyond 64 bits.
bool integer_literal(const std::string &digits, bool negative, int64_t &out) {
  uint64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9' || v > (UINT64_MAX - 9) / 10) return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > (negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1)) return false;
  out = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

// Whether text can begin with the word INSERT as the lexer reads it: false only when it
// plainly does not (its first word is another), so that a query or a long compound
// statement is not lexed a second time only to find it is no literal INSERT. A text
// that begins with a comment is left to the lexer.
bool may_start_with_insert(std::string_view text) {
  size_t i = text.find_first_not_of(" \t\n\r\f\v");
  if (i == std::string_view::npos) return false;
  if (text[i] == '-' || text[i] == '/') return true;
  static constexpr std::string_view kInsert = "INSERT";
  if (text.size() - i < kInsert.size()) return false;
  for (size_t k = 0; k < kInsert.size(); ++k)
    if ((text[i + k] & ~0x20) != kInsert[k]) return false;
  return true;
}

// ResetOnExit that marks the statement idle too (Statement::idle): the reset and the
// clearing of the bindings run after the mark, as the members go.
class IdleOnExit {
 public:
  IdleOnExit(sqlite3_stmt *st, bool &idle) : reset_(st), idle_(idle) { idle_ = false; }
  ~IdleOnExit() { idle_ = true; }
  IdleOnExit(const IdleOnExit &) = delete;
  IdleOnExit &operator=(const IdleOnExit &) = delete;

 private:
  ResetOnExit reset_;
  bool &idle_;
};

}  // namespace

std::shared_ptr<LiteralInsert> Association::literal_insert(const std::string &text, std::vector<LiteralValue> &values) {
  if (!db_ || lost_ || !may_start_with_insert(text)) return nullptr;
  size_t err = 0, marked_at = 0;
  std::vector<LiteralToken> literals;
  literals.reserve(16);
  const std::string &shape = literal_key_;
  // A script's rows mostly begin as the last one did, up to the first literal: the tokens
  // of that part are kept from the last row and the text is read on from there.
  const bool same_head = literal_head_ > 0 && text.size() >= literal_prefix_.size() &&
                         text.compare(0, literal_prefix_.size(), literal_prefix_) == 0;
  const bool lexed = same_head ? lex_on(text, literal_tokens_, &err, literal_head_, literal_prefix_.size())
                               : lex(text, literal_tokens_, &err);
  size_t first = 0;
  if (!lexed || !literal_insert_form(literal_tokens_, literals, literal_key_, &marked_at, &first)) {
    literal_head_ = 0;
    return nullptr;
  }
  literal_head_ = first;
  literal_prefix_.assign(text, 0, literal_tokens_[first].pos);
  std::shared_ptr<LiteralInsert> &entry = literal_shapes_[shape];
  if (!entry || entry->version < 0 || entry->version != catalog_.version(db_, entry->plan.schema)) {
    if (literal_shapes_.size() > kLiteralShapes) {
      // a bounded cache: many shapes are not one script's rows
      literal_shapes_.clear();
      return literal_insert(text, values);
    }
    auto made = std::make_shared<LiteralInsert>();
    LiteralInsert &e = *made;
    e.usable = analyse(shape.substr(marked_at), resolver(), e.plan).ok() && e.plan.kind == Kind::insert &&
               e.plan.markers.size() == literals.size() && e.plan.literals.empty() && !e.plan.returning_dbkey &&
               e.plan.current_of.empty();
    for (size_t k = 0; e.usable && k < literals.size(); ++k) e.usable = takes_literal(e.plan.markers[k], literals[k].cls);
    if (e.usable) e.usable = prepare_stmt(db_, e.plan.sql, e.st, SQLITE_PREPARE_PERSISTENT).ok();
    e.version = catalog_.version(db_, e.plan.schema);
    entry = std::move(made);
  }
  if (!entry->usable) return nullptr;
  // The literals as the dialect would write them into the statement: texts decoded from
  // the session's literal set into the database's, then taken by their columns.
  values.assign(literals.size(), LiteralValue{});
  const std::string &db_set = catalog_.charsets(db_, "main").default_set;
  for (size_t k = 0; k < literals.size(); ++k) {
    const LiteralToken &l = literals[k];
    LiteralValue &v = values[k];
    const Marker &m = entry->plan.markers[k];
    if (l.cls == 'i') {
      v.kind = LiteralValue::integer;
      if (!integer_literal(l.token->text, l.negative, v.i)) return nullptr;
    } else if (l.cls == 'f') {
      v.kind = LiteralValue::real;
      // from_chars reads the lexer's number forms as strtod does (both round exactly) and
      // in any locale; a value beyond the doubles is strtod's to give (infinity or zero).
      const std::string &digits = l.token->text;
      const std::from_chars_result r = std::from_chars(digits.data(), digits.data() + digits.size(), v.d);
      if (r.ec == std::errc::result_out_of_range) {
        char *end = nullptr;
        v.d = std::strtod(digits.c_str(), &end);
        if (end == nullptr || *end != '\0') return nullptr;
      } else if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) {
        return nullptr;
      }
      if (l.negative) v.d = -v.d;
    } else if (l.cls == 's') {
      std::string decoded = l.token->text;
      bool ascii = true;
      for (char c : decoded) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
      if (!ascii && literal_cs_ != db_set && !translate_text(l.token->text, literal_cs_, db_set, decoded).ok()) return nullptr;
      ColumnLiteral taken;
      if (!column_literal(decoded, m.target, m.name, taken).ok()) return nullptr;
      if (taken.form == ColumnLiteral::time_value) {
        v.kind = LiteralValue::integer;
        v.i = taken.time;
      } else {
        v.kind = LiteralValue::text;
        v.bytes = taken.form == ColumnLiteral::converted ? std::move(taken.bytes) : std::move(decoded);
      }
    }
  }
  return entry;
}

Status Association::run_literal_insert(LiteralInsert &shape, const std::vector<LiteralValue> &values, bool *retry) {
  *retry = false;
  Status t = ensure_transaction(true);
  if (!t.ok()) return t;
  sqlite3_stmt *st = shape.st.get();
  if (!sqlite3_stmt_readonly(st) && tx_read_only_) return fail(QUILLON_READ_ONLY, "attempt to write in a READ ONLY transaction");
  if (!shape.idle) {
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
  }
  shape.idle = false;
  int rc = SQLITE_OK;
  for (size_t k = 0; k < values.size() && rc == SQLITE_OK; ++k) {
    const LiteralValue &v = values[k];
    const int at = static_cast<int>(k + 1);
    switch (v.kind) {
      case LiteralValue::null: rc = sqlite3_bind_null(st, at); break;
      case LiteralValue::integer: rc = sqlite3_bind_int64(st, at, v.i); break;
      case LiteralValue::real: rc = sqlite3_bind_double(st, at, v.d); break;
      case LiteralValue::text:
        rc = sqlite3_bind_text(st, at, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_STATIC);
        break;
    }
  }
  if (rc == SQLITE_OK) rc = sqlite3_step(st);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    // A failure that left the transaction as it was is the ordinary way's to report.
    if (!(in_tx_ && sqlite3_get_autocommit(db_))) {
      sqlite3_reset(st);
      sqlite3_clear_bindings(st);
      shape.idle = true;
      *retry = true;
      return ok();
    }
    return step_error(rc, st);
  }
  errd_[2] = sqlite3_changes(db_);
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);  // holds none of the caller's texts
  shape.idle = true;
  return ok();
}

Status Association::execute_immediate(const std::string &text) {
  errd_[2] = 0;
  std::vector<LiteralValue> values;
  if (std::shared_ptr<LiteralInsert> shape = literal_insert(text, values)) {
    bool retry = false;
    Status s = run_literal_insert(*shape, values, &retry);
    if (!retry) return s;
  }
  Plan plan;
  Status s = analyse(text, resolver(), plan);
  if (!s.ok() && !lost_) return s;
  // a lost association still detaches
  if (!(s.ok() && plan.kind == Kind::disconnect)) {
    Status live = check_live(false);
    if (!live.ok()) return live;
  }
  if (!s.ok()) return s;
  if (!plan.markers.empty()) return fail(QUILLON_SYNTAX_ERROR, "parameter markers need quillon_prepare");
  if (!kind_needs_database(plan.kind)) return run_control(plan);
  s = check_live(true);
  if (!s.ok()) return s;
  Statement st;
  st.text = text;
  st.plan = std::move(plan);
  s = describe(st);
  if (!s.ok()) return s;
  return run(st, nullptr, nullptr);
}

Status Association::describe(Statement &s) {
  Plan &p = s.plan;
  s.in.clear();
  s.out.clear();
  for (const Marker &m : p.markers) s.in.push_back({m.type, m.name});
  auto prep = [&](const std::string &sql, StmtPtr &st) { return settle(prepare_stmt(db_, sql, st, SQLITE_PREPARE_PERSISTENT)); };
  switch (p.kind) {
    case Kind::query: case Kind::insert: case Kind::update: case Kind::remove: case Kind::ddl: {
      Status r = prep(p.sql, s.st);
      if (!r.ok()) return r;
      if (p.kind == Kind::insert && p.returning_dbkey) s.out.push_back({dbkey_param_type(), "DBKEY"});
      if (p.kind != Kind::query) return ok();
      sqlite3_stmt *st = s.st.get();
      int n = sqlite3_column_count(st) - (p.hidden_rowid ? 1 : 0);
      bool star = false;
      for (const Item &it : p.items) star = star || it.source == Item::star;
      for (int k = 0; k < n; ++k) {
        const Item *it = !star && k < static_cast<int>(p.items.size()) ? &p.items[k] : nullptr;
        Desc d;
        const char *tab = sqlite3_column_table_name(st, k);
        const char *origin = sqlite3_column_origin_name(st, k);
        const char *schema = sqlite3_column_database_name(st, k);
        const char *name = sqlite3_column_name(st, k);
        const Field *f = nullptr;
        if (tab && origin && schema && (!it || it->source == Item::column || it->source == Item::star)) {
          if (const Relation *rel = catalog_.find(db_, schema, tab)) f = rel->find(origin);
        }
        if (it && it->source == Item::dbkey) {
          d.type = dbkey_type();
          d.name = it->alias;
        } else if (f) {
          d.type = f->type;
          d.name = name ? name : f->name;
        } else if (it && it->typed) {
          d.type = it->type;
          d.name = it->alias;
        } else {
          const char *decl = sqlite3_column_decltype(st, k);
          d.type = decl && std::strstr(decl, "TEXT") ? varchar_type(QUILLON_VARCHAR, 252, "UTF8") : generalized_number(24);
          d.name = it ? it->alias : (name ? name : "");
        }
        s.out.push_back(d);
      }
      return ok();
    }
    case Kind::compound:
      for (const CompoundPart &part : p.parts) {
        if (!part.diagnostic.empty()) {
          if (part.diagnostic == "ROW_COUNT") s.out.push_back({generalized_number(21), part.diagnostic});
          else s.out.push_back({varchar_type(QUILLON_VARCHAR, 64, "ASCII"), part.diagnostic});
          s.parts.push_back(nullptr);
          continue;
        }
        StmtPtr holder;
        Status r = prep(part.sql, holder);
        if (!r.ok()) return r;
        sqlite3_stmt *st = holder.get();
        s.parts.push_back(std::move(holder));
        int n = std::min(sqlite3_column_count(st), part.outputs);
        if (n != part.outputs) return fail(QUILLON_INVALID_SELECT_LIST, "Invalid select list: INTO needs one marker per item");
        for (int k = 0; k < n; ++k) {
          Desc d;
          const char *tab = sqlite3_column_table_name(st, k);
          const char *origin = sqlite3_column_origin_name(st, k);
          const char *schema = sqlite3_column_database_name(st, k);
          const Field *f = nullptr;
          if (tab && origin && schema)
            if (const Relation *rel = catalog_.find(db_, schema, tab)) f = rel->find(origin);
          const Item &it = part.items[static_cast<size_t>(k)];
          d.type = f ? f->type : it.type;
          if (d.type.is_integer()) d.type = generalized_number(24, d.type.scale());
          d.name = it.alias;
          s.out.push_back(d);
        }
      }
      return ok();
    case Kind::list_select: {
      ColumnType t;
      t.sqltype = QUILLON_VARBYTE;
      t.sqllen = 32000;
      t.octet = 32004;
      s.out.push_back({t, p.list_column});
      return ok();
    }
    default:
      return ok();
  }
}

Status Association::prepare(const std::string &text, int *id, quillon_sqlda2 **param, quillon_sqlda2 **select) {
  Status s = check_live(false);
  if (!s.ok()) return s;
  auto st = std::make_unique<Statement>();
  st->text = text;
  if ((st->shape = literal_insert(text, st->literal_values))) {
    // no parameters (the literals are not the caller's) and no results
    st->plan.kind = Kind::insert;
    st->plan.schema = st->shape->plan.schema;
    st->plan.table = st->shape->plan.table;
  } else {
    s = analyse(text, resolver(), st->plan);
    if (!s.ok()) return s;
    if (kind_needs_database(st->plan.kind)) {
      s = check_live(true);
      if (!s.ok()) return s;
    }
    s = describe(*st);
    if (!s.ok()) return s;
  }
  s = describe_side(st->in, param, st->own_in);
  if (s.ok()) s = describe_side(st->out, select, st->own_out);
  if (!s.ok()) return s;
  st->id = next_statement_++;
  if (param && *param) described_by_[*param] = st->id;
  if (select && *select) described_by_[*select] = st->id;
  *id = st->id;
  statements_[st->id] = std::move(st);
  return ok();
}

Status Association::bind_parameters(Statement &s, sqlite3_stmt *st, quillon_sqlda2 *param, size_t count, bool borrow) {
  if (count == 0) return ok();
  if (!sqlda_valid(param) || static_cast<size_t>(param->SQLN) < count)
    return fail(QUILLON_INVALID_SQLDA, "Invalid SQLDA structure: the statement has " + std::to_string(count) + " parameters");
  std::string scratch, scratch2;
  for (size_t k = 0; k < count; ++k) {
    const quillon_sqlvar &var = param->SQLVAR[k];
    Value v;
    // each outcome made in place and gone at once: nothing moved per parameter
    if (Status r = load_value(var, v, scratch); !r.ok()) return r;
    const Marker &m = s.plan.markers[k];
    if (Status r = bind_value(st, static_cast<int>(k + 1), v, &var, m.has_target ? &m.target : nullptr, scratch2, borrow);
        !r.ok()) {
      r.message = "parameter " + std::to_string(k + 1) + (m.name.empty() ? "" : " (" + m.name + ")") + ": " + r.message;
      return r;
    }
  }
  return ok();
}

Status Association::bind_current_of(const Plan &p, sqlite3_stmt *st) {
  // the statement's converted literals are bound with it
  if (Status l = bind_literals(p, st); !l.ok()) return l;
  if (p.current_of.empty()) return ok();
  Cursor *c = cursor(p.current_of);
  if (!c) return fail(QUILLON_INVALID_CURSOR, "Invalid cursor name: " + p.current_of);
  if (!c->open || !c->on_row || !c->has_rowid)
    return fail(QUILLON_NO_CURRENT_ROW, "cursor " + p.current_of + " is not positioned on a row");
  int k = sqlite3_bind_parameter_index(st, ":zel_current_of");
  if (k > 0) sqlite3_bind_int64(st, k, c->rowid);
  return ok();
}

Status Association::step_error(int rc, sqlite3_stmt *st) {
  Status s = engine_status(db_, rc, "");
  if (st) sqlite3_reset(st);
  return settle(s);
}

Status Association::execute(int id, quillon_sqlda2 *param, quillon_sqlda2 *select) {
  errd_[2] = 0;
  Statement *s = statement(id);
  if (!s) return fail(QUILLON_INVALID_STATEMENT, "Invalid statement ID: " + std::to_string(id));
  if (!kind_needs_database(s->plan.kind)) return run_control(s->plan);
  Status live = check_live(true);
  if (!live.ok()) return live;
  if (!s->cursor.empty()) return fail(QUILLON_CURSOR_ACTIVE, "The statement ID already has an active cursor.");
  if (select && !sqlda_valid(select)) return fail(QUILLON_INVALID_SQLDA, "Invalid SQLDA structure.");
  return run(*s, param, select);
}

Status Association::run(Statement &s, quillon_sqlda2 *param, quillon_sqlda2 *select) {
  if (s.shape) {
    bool retry = false;
    Status r = run_literal_insert(*s.shape, s.literal_values, &retry);
    if (!retry) return r;
    Statement ordinary;
    ordinary.text = s.text;
    r = analyse(s.text, resolver(), ordinary.plan);
    if (r.ok()) r = describe(ordinary);
    if (!r.ok()) return r;
    return run(ordinary, param, select);
  }
  Plan &p = s.plan;
  switch (p.kind) {
    case Kind::create_table: case Kind::drop_table: case Kind::alter_table: {
      Status t = ensure_transaction(true);
      if (!t.ok()) return t;
      // The relation and its catalogue rows are made together or not at all.
      Status r = exec_bound(db_, "SAVEPOINT zel_ddl");
      if (!r.ok()) return settle(r);
      r = p.kind == Kind::create_table  ? catalog_.create_table(db_, p.schema, p.relation, p.constraints, p.sql)
          : p.kind == Kind::alter_table ? catalog_.alter_table(db_, p.schema, p.alter)
                                        : catalog_.drop_table(db_, p.schema, p.table);
      if (r.ok() && !p.fill_sql.empty()) r = exec_bound(db_, p.fill_sql);  // CREATE TABLE ... AS SELECT
      if (r.ok()) r = exec_bound(db_, "RELEASE zel_ddl");
      if (!r.ok() && !sqlite3_get_autocommit(db_)) {
        exec_bound(db_, "ROLLBACK TO zel_ddl");
        exec_bound(db_, "RELEASE zel_ddl");
      }
      if (!r.ok()) catalog_.forget(p.schema);
      return settle(r);
    }
    case Kind::list_insert: return insert_segment(s, param);
    case Kind::list_select: return fail(QUILLON_INVALID_STATEMENT, "a list query is read through a list cursor");
    case Kind::compound: {
      Status t = ensure_transaction(false);
      if (!t.ok()) return t;
      size_t out = 0;
      for (size_t k = 0; k < p.parts.size(); ++k) {
        const CompoundPart &part = p.parts[k];
        if (part.diagnostic.empty()) {
          sqlite3_stmt *st = s.parts[k].get();
          int rc = sqlite3_step(st);
          if (rc != SQLITE_ROW && rc != SQLITE_DONE) return step_error(rc, st);
          for (int c = 0; c < part.outputs; ++c, ++out) {
            if (!select || out >= static_cast<size_t>(select->SQLN)) continue;
            Value v = rc == SQLITE_ROW ? column_value(st, c) : Value{};
            Status w = store_value(v, s.out[out].type, select->SQLVAR[out]);
            if (!w.ok()) { sqlite3_reset(st); return w; }
          }
          sqlite3_reset(st);
        } else {
          if (select && out < static_cast<size_t>(select->SQLN)) {
            std::string text = part.diagnostic == "ROW_COUNT" ? std::to_string(errd_[2]) : QUILLON_SERVER_IDENTIFICATION;
            Value v;
            v.kind = Value::text;
            v.p = text.data();
            v.n = text.size();
            Status w = store_value(v, s.out[out].type, select->SQLVAR[out]);
            if (!w.ok()) return w;
          }
          ++out;
        }
      }
      return ok();
    }
    default: break;
  }
  sqlite3_stmt *st = s.st.get();
  bool write = p.kind != Kind::query;
  Status t = ensure_transaction(write);
  if (!t.ok()) return t;
  if (write && !sqlite3_stmt_readonly(st) && tx_read_only_)
    return fail(QUILLON_READ_ONLY, "attempt to write in a READ ONLY transaction");
  if (!s.idle) {
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
  }
  // The statement runs to its end here: the caller's texts are bound as they stand, and
  // the bindings go (with the reset) on every way out, before the caller's area changes.
  IdleOnExit done(st, s.idle);
  size_t inputs = p.markers.size() - (p.returning_dbkey ? 1 : 0);
  Status b = bind_parameters(s, st, param, inputs, true);
  if (b.ok()) b = bind_current_of(p, st);
  if (!b.ok()) return b;
  int rc = sqlite3_step(st);
  if (p.kind == Kind::query) {
    if (rc == SQLITE_DONE) {
      sqlite3_reset(st);
      return fail(QUILLON_END_OF_DATA, "no row");
    }
    if (rc != SQLITE_ROW) return step_error(rc, st);
    Status w = ok();
    if (select) {
      size_t n = std::min<size_t>(s.out.size(), static_cast<size_t>(std::max<int16_t>(select->SQLN, 0)));
      for (size_t k = 0; k < n && w.ok(); ++k) w = store_value(column_value(st, static_cast<int>(k)), s.out[k].type, select->SQLVAR[k]);
    }
    errd_[2] = 1;
    sqlite3_reset(st);
    return w;
  }
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) return step_error(rc, st);
  errd_[2] = sqlite3_changes(db_);
  if (rc != SQLITE_DONE) sqlite3_reset(st);  // a finished statement is reset on the way out
  if (p.kind == Kind::remove && !p.current_of.empty())
    if (Cursor *c = cursor(p.current_of)) c->on_row = false;
  if (p.kind == Kind::ddl) catalog_.forget(p.schema);
  if (p.returning_dbkey) {
    Value key;
    key.kind = Value::integer;
    key.i = sqlite3_last_insert_rowid(db_);
    size_t last = p.markers.size() - 1;
    auto put = [&](quillon_sqlvar &var) { return store_key(key.i, var); };
    if (param && param->SQLN > static_cast<int16_t>(last)) {
      Status w = put(param->SQLVAR[last]);
      if (!w.ok()) return w;
    }
    if (select && select->SQLN > 0) {
      Status w = put(select->SQLVAR[0]);
      if (!w.ok()) return w;
    }
  }
  return ok();
}

Status Association::release_statements(int count, const int *ids) {
  if (count < 0 || (count > 0 && !ids)) return fail(QUILLON_INVALID_PARAMETER, "Invalid routine parameter.");
  Status result = ok();
  for (int k = 0; k < count; ++k) {
    int id = ids[k];
    auto it = statements_.find(id);
    if (it == statements_.end()) {
      if (result.ok()) result = fail(QUILLON_UNKNOWN_STATEMENT, "statement id " + std::to_string(id) + " is not held");
      continue;
    }
    for (auto c = cursors_.begin(); c != cursors_.end();) {
      if (c->second->stmt_id == id) {
        close(*c->second);
        if (last_cursor_ == c->second.get()) last_cursor_ = nullptr;
        c = cursors_.erase(c);
      } else {
        ++c;
      }
    }
    for (auto d = data_.begin(); d != data_.end();) {
      if (d->second.stmt_id == id) d = data_.erase(d);
      else ++d;
    }
    for (auto d = described_by_.begin(); d != described_by_.end();) {
      if (d->second == id) d = described_by_.erase(d);
      else ++d;
    }
    statements_.erase(it);
  }
  return result;
}

Status Association::allocate_data(quillon_sqlda2 *sqlda) {
  auto by = described_by_.find(sqlda);
  return allocate_areas(sqlda, by == described_by_.end() ? 0 : by->second, data_);
}

Status Association::free_data(quillon_sqlda2 *sqlda) { return free_areas(sqlda, data_); }

}  // namespace quillon
