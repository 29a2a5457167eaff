#include "engine.h"

#include "functions.h"

#include <sqlite3.h>

#include <atomic>

#include <climits>
#include <cstring>
#include <mutex>

#include "os.h"

namespace quillon {

namespace {

std::mutex registry_mutex;
std::map<int, std::unique_ptr<Association>> &registry() {
  static std::map<int, std::unique_ptr<Association>> r;
  return r;
}
int next_association = 1;

void fill_var(quillon_sqlvar &v, const Desc &d) {
  char *data = v.SQLDATA;
  int32_t *ind = v.SQLIND;
  std::memset(&v, 0, sizeof v);
  v.SQLDATA = data;
  v.SQLIND = ind;
  v.SQLTYPE = d.type.sqltype;
  v.SQLPRECISION = d.type.precision;
  v.SQLLEN = d.type.sqllen;
  v.SQLOCTET_LEN = d.type.octet;
  v.SQLCHRONO_SCALE = d.type.chrono_scale;
  v.SQLCHRONO_PRECISION = d.type.chrono_precision;
  size_t n = std::min<size_t>(d.name.size(), sizeof v.SQLNAME);
  std::memcpy(v.SQLNAME, d.name.data(), n);
  v.SQLNAME_LEN = static_cast<int16_t>(n);
  size_t c = std::min<size_t>(d.type.charset.size(), sizeof v.SQLCHAR_SET_NAME - 1);
  std::memcpy(v.SQLCHAR_SET_NAME, d.type.charset.data(), c);
}

// Describes into the caller's area, or hands out the library's own.
Status describe_side(const std::vector<Desc> &d, quillon_sqlda2 **slot, std::vector<char> &own) {
  if (!slot) return ok();
  quillon_sqlda2 *area = *slot;
  if (!area) {
    if (d.empty()) return ok();
    own.assign(QUILLON_SQLDA2_SIZE(d.size()), 0);
    area = reinterpret_cast<quillon_sqlda2 *>(own.data());
    std::memcpy(area->SQLDAID, "SQLDA2 ", 8);
    area->SQLDABC = static_cast<int32_t>(QUILLON_SQLDA2_SIZE(d.size()));
    area->SQLN = static_cast<int16_t>(d.size());
    *slot = area;
  }
  if (area->SQLN < 0 || area->SQLDABC < static_cast<int32_t>(QUILLON_SQLDA2_SIZE(area->SQLN)))
    return fail(QUILLON_INVALID_SQLDA, "Invalid SQLDA structure: SQLN and SQLDABC disagree");
  area->SQLD = static_cast<int16_t>(d.size());
  size_t n = std::min<size_t>(static_cast<size_t>(area->SQLN), d.size());
  for (size_t k = 0; k < n; ++k) fill_var(area->SQLVAR[k], d[k]);
  return ok();
}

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

// Every call looks its association up: each thread keeps the last one it found, valid
// while no association has been added or removed since (the registry's generation).
std::atomic<uint32_t> registry_generation{0};

Association *find_association(int id) {
  thread_local int cached_id = 0;
  thread_local Association *cached = nullptr;
  thread_local uint32_t cached_generation = 0;
  const uint32_t g = registry_generation.load(std::memory_order_acquire);
  if (cached != nullptr && cached_id == id && cached_generation == g) return cached;
  std::lock_guard<std::mutex> lock(registry_mutex);
  auto it = registry().find(id);
  Association *found = it == registry().end() ? nullptr : it->second.get();
  cached_id = id;
  cached = found;
  cached_generation = registry_generation.load(std::memory_order_relaxed);
  return found;
}
int add_association(std::unique_ptr<Association> a) {
  std::lock_guard<std::mutex> lock(registry_mutex);
  int id = a->id();
  registry()[id] = std::move(a);
  registry_generation.fetch_add(1, std::memory_order_release);
  return id;
}
void remove_association(int id) {
  std::unique_ptr<Association> gone;
  {
    std::lock_guard<std::mutex> lock(registry_mutex);
    auto it = registry().find(id);
    if (it == registry().end()) return;
    gone = std::move(it->second);
    registry().erase(it);
    registry_generation.fetch_add(1, std::memory_order_release);
  }
}
int new_association_id() {
  std::lock_guard<std::mutex> lock(registry_mutex);
  return next_association++;
}

Statement::~Statement() {
  sqlite3_finalize(st);
  for (sqlite3_stmt *p : parts) sqlite3_finalize(p);
}

Association::Association(int id) : id_(id), sqlca_(&own_sqlca_) {}

Association::~Association() { release(); }

void Association::release() {
  if (db_ && in_tx_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  in_tx_ = false;
  last_cursor_ = nullptr;
  cursors_.clear();
  statements_.clear();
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
  std::memcpy(ca.SQLCAID, "SQLCA   ", 8);
  ca.SQLCABC = 128;
  ca.SQLCODE = s.code;
  size_t n = std::min<size_t>(s.message.size(), sizeof ca.SQLERRMC);
  std::memset(ca.SQLERRMC, 0, sizeof ca.SQLERRMC);
  std::memcpy(ca.SQLERRMC, s.message.data(), n);
  ca.SQLERRML = static_cast<int16_t>(n);
  std::memcpy(ca.SQLERRD, errd_, sizeof errd_);
  if (s.failed()) last_error_ = s;
  return s.code;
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
    sqlite3_stmt *st = nullptr;
    std::string sql = "SELECT 1 FROM " + quote_ident(schema) + ".sqlite_master WHERE type IN ('table', 'view') AND name = ?1";
    bool found = false;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      found = sqlite3_step(st) == SQLITE_ROW;
    }
    sqlite3_finalize(st);
    return found;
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

Cursor *Association::cursor(const std::string &name) {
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

Status Association::lost(const Status &s) {
  if (s.code == QUILLON_ASSOCIATION_LOST) lost_ = true;
  return s;
}

Status Association::check_live(bool need_database) {
  if (lost_) return fail(QUILLON_ASSOCIATION_LOST, "the association was lost: the database file vanished or is corrupt");
  if (need_database && !db_) return fail(QUILLON_NOT_ATTACHED, "no database is attached");
  if (!main_path_.empty() && !os::file_exists(main_path_)) {
    lost_ = true;
    return fail(QUILLON_ASSOCIATION_LOST, "the association was lost: the database file " + main_path_ + " vanished");
  }
  for (const auto &[alias, path] : aliases_)
    if (!os::file_exists(path)) {
      lost_ = true;
      return fail(QUILLON_ASSOCIATION_LOST, "the association was lost: the database file " + path + " vanished");
    }
  return ok();
}

// ---- transactions ----

Status Association::begin(const TxOptions &tx) {
  if (!db_) return fail(QUILLON_NOT_ATTACHED, "no database is attached");
  sqlite3_busy_timeout(db_, tx.wait_ms < 0 ? INT_MAX : tx.wait_ms);
  const char *sql = tx.read_only ? "BEGIN DEFERRED" : "BEGIN IMMEDIATE";
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return lost(engine_status(db_, rc, "the transaction could not start"));
  in_tx_ = true;
  tx_read_only_ = tx.read_only;
  return ok();
}

Status Association::ensure_transaction(bool write) {
  if (in_tx_ && db_ && sqlite3_get_autocommit(db_)) in_tx_ = false;  // the engine rolled back on its own
  if (!in_tx_) {
    Status s = begin(declared_);
    if (!s.ok()) return s;
  }
  if (write && tx_read_only_) return fail(QUILLON_READ_ONLY, "attempt to write in a READ ONLY transaction");
  return ok();
}

Status Association::end_transaction(bool commit) {
  // Cursors held over the end read the rest of their rows now; the others close.
  bool hold = hold_ == "ALL" || (commit && hold_ == "ON COMMIT") || (!commit && hold_ == "ON ROLLBACK");
  for (auto &[name, c] : cursors_) {
    if (!c->open) continue;
    Statement *s = statement(c->stmt_id);
    if (c->kind == QUILLON_CURSOR_TABLE && s && hold) {
      Status b = buffer_rows(*c, *s, SIZE_MAX);
      if (!b.failed()) continue;
    }
    if (c->kind == QUILLON_CURSOR_LIST && c->mode == QUILLON_LIST_WRITE && commit) close_list(*c);
    close(*c);
  }
  if (!in_tx_ || !db_) {
    in_tx_ = false;
    return ok();
  }
  int rc = sqlite3_exec(db_, commit ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK && !sqlite3_get_autocommit(db_)) return lost(engine_status(db_, rc, commit ? "COMMIT" : "ROLLBACK"));
  in_tx_ = false;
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
  sqlite3_exec(fresh, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(fresh, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  Status s = Catalog::create_system(fresh, "main", p.charsets);
  sqlite3_exec(fresh, s.ok() ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close_v2(fresh);
  if (!s.ok()) {
    os::remove_file(p.path);
    return s;
  }
  Plan a;
  a.kind = Kind::attach;
  a.path = p.path;
  a.alias = p.alias;
  return attach(a);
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
    // An association is used by one thread at a time: its connection needs no mutex.
    int rc = sqlite3_open_v2(p.path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      Status s = engine_status(db, rc, "the database file cannot be opened: " + p.path);
      s.code = QUILLON_BAD_FILE;
      sqlite3_close_v2(db);
      return s;
    }
    sqlite3_extended_result_codes(db, 1);
    if (Status f = register_functions(db); !f.ok()) {
      sqlite3_close_v2(db);
      return f;
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    Status s = Catalog::check_database(db, "main");
    if (!s.ok()) {
      sqlite3_close_v2(db);
      return s;
    }
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);  // references are constraints
    db_ = db;
    main_path_ = canonical;
    catalog_.forget("main");
    return ok();
  }
  if (aliases_.count(p.alias)) return fail(QUILLON_OBJECT_EXISTS, "the alias is already attached: " + p.alias);
  if (!db_) {
    int rc = sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) return engine_status(db_, rc, "the engine cannot start");
    sqlite3_extended_result_codes(db_, 1);
    if (Status f = register_functions(db_); !f.ok()) return f;
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_exec(db_, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
  }
  sqlite3_stmt *st = nullptr;
  std::string sql = "ATTACH DATABASE ?1 AS " + quote_ident(p.alias);
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(st, 1, p.path.c_str(), -1, SQLITE_TRANSIENT);
    rc = sqlite3_step(st);
  }
  sqlite3_finalize(st);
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
  exec_bound(db_, "PRAGMA " + quote_ident(p.alias) + ".journal_mode=WAL");
  aliases_[p.alias] = canonical;
  catalog_.forget(p.alias);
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
  Status s = exec_bound(db_, "DETACH DATABASE " + quote_ident(p.alias));
  if (!s.ok()) return s;
  aliases_.erase(p.alias);
  catalog_.forget(p.alias);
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
      if (in_tx_ && db_ && !sqlite3_get_autocommit(db_))
        return fail(QUILLON_TRANSACTION_ACTIVE, "a transaction is already active; COMMIT or ROLLBACK first");
      in_tx_ = false;
      return begin(p.tx);
    case Kind::declare_transaction:
      declared_ = p.tx;
      return ok();
    case Kind::setting: {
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

Status Association::execute_immediate(const std::string &text) {
  errd_[2] = 0;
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
  auto prep = [&](const std::string &sql, sqlite3_stmt **st) {
    int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, st, nullptr);
    return rc == SQLITE_OK ? ok() : lost(engine_status(db_, rc, ""));
  };
  switch (p.kind) {
    case Kind::query: case Kind::insert: case Kind::update: case Kind::remove: case Kind::ddl: {
      Status r = prep(p.sql, &s.st);
      if (!r.ok()) return r;
      if (p.kind == Kind::insert && p.returning_dbkey) s.out.push_back({dbkey_param_type(), "DBKEY"});
      if (p.kind != Kind::query) return ok();
      int n = sqlite3_column_count(s.st) - (p.hidden_rowid ? 1 : 0);
      bool star = false;
      for (const Item &it : p.items) star = star || it.source == Item::star;
      for (int k = 0; k < n; ++k) {
        const Item *it = !star && k < static_cast<int>(p.items.size()) ? &p.items[k] : nullptr;
        Desc d;
        const char *tab = sqlite3_column_table_name(s.st, k);
        const char *origin = sqlite3_column_origin_name(s.st, k);
        const char *schema = sqlite3_column_database_name(s.st, k);
        const char *name = sqlite3_column_name(s.st, k);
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
          const char *decl = sqlite3_column_decltype(s.st, k);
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
        sqlite3_stmt *st = nullptr;
        Status r = prep(part.sql, &st);
        if (!r.ok()) return r;
        s.parts.push_back(st);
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
  s = analyse(text, resolver(), st->plan);
  if (!s.ok()) return s;
  if (kind_needs_database(st->plan.kind)) {
    s = check_live(true);
    if (!s.ok()) return s;
  }
  s = describe(*st);
  if (!s.ok()) return s;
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

Status Association::bind_parameters(Statement &s, sqlite3_stmt *st, quillon_sqlda2 *param, size_t count) {
  if (count == 0) return ok();
  if (!sqlda_valid(param) || static_cast<size_t>(param->SQLN) < count)
    return fail(QUILLON_INVALID_SQLDA, "Invalid SQLDA structure: the statement has " + std::to_string(count) + " parameters");
  std::string scratch, scratch2;
  for (size_t k = 0; k < count; ++k) {
    const quillon_sqlvar &var = param->SQLVAR[k];
    Value v;
    Status r = load_value(var, v, scratch);
    if (!r.ok()) return r;
    const Marker &m = s.plan.markers[k];
    r = bind_value(st, static_cast<int>(k + 1), v, &var, m.has_target ? &m.target : nullptr, scratch2);
    if (!r.ok()) {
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
  return lost(s);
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
  Plan &p = s.plan;
  switch (p.kind) {
    case Kind::create_table: case Kind::drop_table: case Kind::alter_table: {
      Status t = ensure_transaction(true);
      if (!t.ok()) return t;
      exec_bound(db_, "SAVEPOINT zel_ddl");
      Status r = p.kind == Kind::create_table  ? catalog_.create_table(db_, p.schema, p.relation, p.constraints, p.sql)
                 : p.kind == Kind::alter_table ? catalog_.alter_table(db_, p.schema, p.alter)
                                               : catalog_.drop_table(db_, p.schema, p.table);
      if (r.ok() && !p.fill_sql.empty()) r = exec_bound(db_, p.fill_sql);
      exec_bound(db_, r.ok() ? "RELEASE zel_ddl" : "ROLLBACK TO zel_ddl");
      if (!r.ok()) exec_bound(db_, "RELEASE zel_ddl");
      return lost(r);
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
          sqlite3_stmt *st = s.parts[k];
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
  sqlite3_stmt *st = s.st;
  bool write = p.kind != Kind::query;
  Status t = ensure_transaction(write);
  if (!t.ok()) return t;
  if (write && !sqlite3_stmt_readonly(st) && tx_read_only_)
    return fail(QUILLON_READ_ONLY, "attempt to write in a READ ONLY transaction");
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  size_t inputs = p.markers.size() - (p.returning_dbkey ? 1 : 0);
  Status b = bind_parameters(s, st, param, inputs);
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
  sqlite3_reset(st);
  if (p.kind == Kind::remove && !p.current_of.empty())
    if (Cursor *c = cursor(p.current_of)) c->on_row = false;
  if (p.kind == Kind::ddl) catalog_.forget(p.schema);
  if (p.returning_dbkey) {
    Value key;
    key.kind = Value::integer;
    key.i = sqlite3_last_insert_rowid(db_);
    ColumnType kt = dbkey_type();
    size_t last = p.markers.size() - 1;
    // 8 bytes of the key, as the entry's type wants them
    auto put = [&](quillon_sqlvar &var) -> Status {
      if (var.SQLTYPE == QUILLON_ASCII_STRING || var.SQLTYPE == SQLDA_CHAR) {
        if (!var.SQLDATA || var.SQLOCTET_LEN < 8) return fail(QUILLON_VALUE_TOO_LARGE, "the key needs 8 bytes");
        for (int k = 0; k < 8; ++k) var.SQLDATA[k] = static_cast<char>((static_cast<uint64_t>(key.i) >> (8 * k)) & 0xff);
        if (var.SQLIND) *var.SQLIND = 0;
        if (var.SQLTYPE == QUILLON_ASCII_STRING) var.SQLLEN = 8;
        return ok();
      }
      if (var.SQLTYPE == SQLDA_VARCHAR || var.SQLTYPE == QUILLON_VARCHAR || var.SQLTYPE == SQLDA_VARBYTE) {
        if (!var.SQLDATA || var.SQLOCTET_LEN < 12) return fail(QUILLON_VALUE_TOO_LARGE, "the key needs 12 bytes");
        uint32_t len = 8;
        std::memcpy(var.SQLDATA, &len, 4);
        for (int k = 0; k < 8; ++k) var.SQLDATA[4 + k] = static_cast<char>((static_cast<uint64_t>(key.i) >> (8 * k)) & 0xff);
        if (var.SQLIND) *var.SQLIND = 0;
        return ok();
      }
      return store_value(key, kt, var);
    };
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
  if (!sqlda_valid(sqlda)) return fail(QUILLON_INVALID_SQLDA, "Invalid SQLDA structure.");
  size_t n = std::min<size_t>(static_cast<size_t>(sqlda->SQLN), static_cast<size_t>(sqlda->SQLD));
  size_t total = 0;
  for (size_t k = 0; k < n; ++k) {
    int32_t octet = sqlda->SQLVAR[k].SQLOCTET_LEN;
    if (octet < 0 || octet > (1 << 24)) return fail(QUILLON_INVALID_SQLDA, "Invalid SQLDA structure: bad SQLOCTET_LEN");
    total += 4 + ((static_cast<size_t>(octet) + 3) & ~size_t{3});
  }
  DataBlock block;
  block.bytes.assign(total + 4, 0);
  auto by = described_by_.find(sqlda);
  block.stmt_id = by == described_by_.end() ? 0 : by->second;
  char *p = block.bytes.data();
  for (size_t k = 0; k < n; ++k) {
    quillon_sqlvar &v = sqlda->SQLVAR[k];
    v.SQLIND = reinterpret_cast<int32_t *>(p);
    v.SQLDATA = p + 4;
    p += 4 + ((static_cast<size_t>(v.SQLOCTET_LEN) + 3) & ~size_t{3});
  }
  data_[sqlda] = std::move(block);
  return ok();
}

Status Association::free_data(quillon_sqlda2 *sqlda) {
  auto it = data_.find(sqlda);
  if (!sqlda || it == data_.end())
    return fail(QUILLON_NOT_ALLOCATED, "Attempt to free SQLDA data memory not allocated by Karvel Quillon.");
  size_t n = std::min<size_t>(static_cast<size_t>(std::max<int16_t>(sqlda->SQLN, 0)), static_cast<size_t>(std::max<int16_t>(sqlda->SQLD, 0)));
  const char *b = it->second.bytes.data(), *e = b + it->second.bytes.size();
  for (size_t k = 0; k < n; ++k) {
    quillon_sqlvar &v = sqlda->SQLVAR[k];
    if (v.SQLDATA >= b && v.SQLDATA < e) v.SQLDATA = nullptr;
    if (reinterpret_cast<const char *>(v.SQLIND) >= b && reinterpret_cast<const char *>(v.SQLIND) < e) v.SQLIND = nullptr;
  }
  data_.erase(it);
  return ok();
}

}  // namespace quillon
