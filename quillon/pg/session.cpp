/*
 * Carries out the statements, cursors and lists of an association on a PostgreSQL server, over one
 * libpq connection that attach opens and release closes. A statement's text is translated,
 * prepared and described on the server. At execution its parameters are bound from the caller's
 * SQLDA, sent through exchange, judged by outcome, and the rows stored into the select SQLDA. The
 * methods share three flags: in_tx_ (a transaction is open), savepoint_ (the statement savepoint
 * stands right before the next statement) and lost_ (the connection failed, so nothing more is
 * sent). The libpq routines are null pointers until attach has loaded the library, so code that
 * calls them needs a connection first.
 */
#include "session.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "../registry.h"
#include "libpq.h"
#include "system.h"
#include "values.h"

namespace quillon::pg {

// The call goes through the PQclear pointer that load_libpq fills. That is sound because a result
// can only come from a connection, and attach loads the library before it makes one.
void ResultFree::operator()(pg_result *r) const { PQclear(r); }

// One statement as libpq's send and execute calls take it. The struct owns nothing: the text and
// the arrays belong to the caller and must live until exchange returns. Null types let the server
// infer the parameter types; null formats mean that the parameters are text.
struct Query {
  const char *text = nullptr;  // the statement, or the name of a prepared statement
  bool prepared = false;
  int n = 0;  // parameters
  const Oid *types = nullptr;
  const char *const *values = nullptr;
  const int *lengths = nullptr, *formats = nullptr;
  int result_format = 0;  // 1: results in the server's binary forms
};

namespace {

// The savepoint behind each statement of a transaction (see session.h), and the
// connection's prepared statements that move it.
constexpr const char *kStatementSavepoint = "zq_statement";
// The names under which attach prepares RELEASE SAVEPOINT and SAVEPOINT on a new connection.
// exchange runs them by these names, so a connection on which they were not prepared cannot move
// the savepoint.
constexpr const char *kReleaseStatement = "zq_release", *kSaveStatement = "zq_save";

// The engine's side table of list segments and the numbering of lists (session.h).
constexpr const char *kListDefinition =
    "CREATE SEQUENCE IF NOT EXISTS zel$list_ids; CREATE TABLE IF NOT EXISTS zel$list_segments (zel$list_id bigint NOT NULL, "
    "zel$segment_number integer NOT NULL, zel$segment bytea NOT NULL, PRIMARY KEY (zel$list_id, zel$segment_number)); ";

// The product's calendar step (translate.cpp, calendar_step): t plus m months, the day of
// the month and the time of day kept; a day that does not exist in the month reached
// fails with 22008 (-302). A function of the session (pg_temp): nothing is written to the
// database for it.
constexpr const char *kCalendarFunctions =
    "CREATE FUNCTION pg_temp.zel_add_months(t timestamp, m integer) RETURNS timestamp LANGUAGE plpgsql IMMUTABLE "
    "AS $$ DECLARE r timestamp := t + make_interval(months => m); BEGIN "
    "IF extract(day FROM r) <> extract(day FROM t) THEN RAISE EXCEPTION USING ERRCODE = '22008', "
    "MESSAGE = t || ' plus ' || m || ' months is not a valid date'; END IF; RETURN r; END $$; "
    "CREATE FUNCTION pg_temp.zel_add_months(d date, m integer) RETURNS date LANGUAGE sql IMMUTABLE "
    "AS $$ SELECT pg_temp.zel_add_months(d::timestamp, m)::date $$";

// The plain route of one query and one answer, taken when there is nothing to send along with it.
// A prepared statement had its parameter types fixed when it was prepared, so types is passed only
// for statement text.
PGresult *run_one(PGconn *conn, const Query &q) {
  return q.prepared ? PQexecPrepared(conn, q.text, q.n, q.values, q.lengths, q.formats, q.result_format)
                    : PQexecParams(conn, q.text, q.n, q.types, q.values, q.lengths, q.formats, q.result_format);
}

// Runs the queries in one exchange (libpq's pipeline mode: every query sent, one
// synchronisation, the results read back): one result a query, null for one whose result
// never came (the connection failed). A query after a failed one is not run by the server
// (PGRES_PIPELINE_ABORTED).
std::vector<Result> pipelined(PGconn *conn, const std::vector<Query> &qs) {
  // The vector starts with one null result for each query, so an early return or a broken exchange
  // leaves null in the places that got no answer. outcome reads such a null as a lost connection.
  std::vector<Result> out(qs.size());
  if (PQenterPipelineMode(conn) != 1) return out;
  // Sending stops at the first query that libpq does not accept. The synchronisation is then not
  // sent and no results are read, so the results stay null.
  bool sent = true;
  for (const Query &q : qs) {
    if (!sent) break;
    sent = (q.prepared ? PQsendQueryPrepared(conn, q.text, q.n, q.values, q.lengths, q.formats, q.result_format)
                       : PQsendQueryParams(conn, q.text, q.n, q.types, q.values, q.lengths, q.formats, q.result_format)) == 1;
  }
  // Without the synchronisation the server need not flush its answers, and the loop below would
  // have no PGRES_PIPELINE_SYNC to end on.
  if (sent && PQpipelineSync(conn) == 1) {
    // each query's results end with a null; the synchronisation's own result ends it all
    size_t at = 0;
    // at counts the queries whose results have ended. With three queries the nulls take it to 1, 2
    // and 3, and the synchronisation's result arrives while it is 3. One more null would make it
    // 4, and the loop gives up instead of waiting for a result that does not come.
    for (;;) {
      PGresult *r = PQgetResult(conn);
      if (!r) {
        // A failed connection also makes PQgetResult return null. The status is tested first so
        // that such nulls are not counted as the ends of queries.
        if (PQstatus(conn) == CONNECTION_BAD || ++at > qs.size()) break;
        continue;
      }
      if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
        PQclear(r);
        break;
      }
      // The first result of a query is kept and further ones are freed here, because nothing else
      // would own them.
      if (at < out.size() && !out[at]) out[at].reset(r);
      else PQclear(r);
    }
  }
  // Back to the ordinary mode: PQexec and the other synchronous calls used in the rest of the
  // session are refused by libpq while the pipeline mode is on.
  PQexitPipelineMode(conn);
  return out;
}

// Text in a declared character set other than the server's.
bool foreign_charset(const ColumnType &t) {
  // Octet strings are left out because their bytes are not characters. UTF8 text needs no
  // translation, ASCII has the same bytes in UTF8, and an empty name means that no character set
  // was declared.
  return t.is_text() && t.sqltype != SQLDA_VARBYTE && t.sqltype != QUILLON_VARBYTE && !t.charset.empty() &&
         t.charset != "UTF8" && t.charset != "ASCII";
}

// The Quillon status of a server SQLSTATE (see quillonapi32.h for the table).
int status_of(const char *state) {
  // The single codes are tested before the class they belong to, and a new one must go above its
  // class line. 23505 gives QUILLON_DUPLICATE, while 23503, which has no line of its own, falls to
  // class 23 and gives QUILLON_CONSTRAINT. A state that is null or not five characters long gives
  // QUILLON_ENGINE_ERROR.
  if (!state || std::strlen(state) != 5) return QUILLON_ENGINE_ERROR;
  const std::string s(state);
  const std::string cls = s.substr(0, 2);
  if (s == "23505") return QUILLON_DUPLICATE;
  if (s == "23502") return QUILLON_NOT_NULL;
  if (cls == "23") return QUILLON_CONSTRAINT;
  if (s == "55P03" || s == "40001" || s == "40P01") return QUILLON_LOCK_CONFLICT;
  if (s == "25006") return QUILLON_READ_ONLY;
  if (s == "25P02") return QUILLON_ROLLED_BACK;
  if (s == "22003" || s == "22012" || s == "22001") return QUILLON_VALUE_TOO_LARGE;
  if (cls == "22") return QUILLON_BAD_VALUE;
  if (s == "42601") return QUILLON_SYNTAX_ERROR;
  if (s == "42P01" || s == "42703" || s == "42704" || s == "42883" || s == "3F000") return QUILLON_NO_SUCH_OBJECT;
  if (s == "42P07" || s == "42710" || s == "42723" || s == "42701") return QUILLON_OBJECT_EXISTS;
  if (s == "2BP01") return QUILLON_CONSTRAINT;  // other objects depend on it
  if (s == "3D000") return QUILLON_BAD_FILE;
  if (cls == "28") return QUILLON_LOGIN_REFUSED;
  if (cls == "08" || s == "57P01" || s == "57P02" || s == "57P03") return QUILLON_ASSOCIATION_LOST;
  // Reached only by the class 42 codes not picked out above, so a missing table (42P01) has
  // already returned QUILLON_NO_SUCH_OBJECT.
  if (cls == "42") return QUILLON_SYNTAX_ERROR;
  return QUILLON_ENGINE_ERROR;
}

// Turns %XX into the octet it names, so "a%2Fb" becomes "a/b". A percent sign without two
// hexadecimal digits after it, as in "50%" or "%zz", is kept as it stands and is not an error.
std::string percent_decoded(const std::string &s) {
  std::string out;
  for (size_t k = 0; k < s.size(); ++k) {
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      // Setting bit 0x20 turns 'A' to 'F' into 'a' to 'f', so one range test serves both cases.
      c = static_cast<char>(c | 0x20);
      return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    // The length test comes first, so the two characters after the sign are read only when they
    // exist. For "%41" at position 0 it compares 2 with the size 3 and goes on.
    if (s[k] == '%' && k + 2 < s.size() + 0 && hex(s[k + 1]) >= 0 && hex(s[k + 2]) >= 0) {
      out += static_cast<char>(hex(s[k + 1]) * 16 + hex(s[k + 2]));
      // Steps over the two digits; the loop's own increment steps over the last of the three
      // characters.
      k += 2;
    } else {
      out += s[k];
    }
  }
  return out;
}

// Overwrites a secret in a way the compiler keeps.
void wipe(std::string &s) {
  // The octets are overwritten before clear(), because clear() sets the size to zero and the loop
  // would then have nothing to go over. The volatile pointer makes each store count as an effect
  // that may not be dropped.
  volatile char *p = s.data();
  for (size_t k = 0; k < s.size(); ++k) p[k] = 0;
  s.clear();
}

// libpq ends its messages with a newline, which would break up the longer messages built here.
// Only the end is trimmed: line breaks inside the text stay. Null gives an empty string.
std::string trimmed_message(const char *m) {
  std::string s = m ? m : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// Connection parameters that an attach specification may set, with libpq's meanings.
bool allowed_parameter(const std::string &k) {
  // Names that attach fills in itself, such as host, dbname, user, password and options, are not
  // in the list, so a specification that sets one of them is refused. The comparison is exact, so
  // "Port" is refused too.
  static const char *const names[] = {"port", "sslmode", "sslrootcert", "sslcert", "sslkey", "sslcrl",
                                      "connect_timeout", "application_name", "target_session_attrs"};
  return std::any_of(std::begin(names), std::end(names), [&](const char *n) { return k == n; });
}

// The registry is built at the first call, which C++ makes safe between threads, so it does not
// depend on the order in which static objects of different files are initialised.
Registry<Session> &sessions() {
  static Registry<Session> r;
  return r;
}

// Text of a declared character set into the server's UTF8 (to_server) or back, so that
// what is read back is what was written: a translation that does not come back to the
// same octets is refused (-302) rather than stored changed. The runtime translates
// DEC_KANJI to and from Unicode through SHIFT_JIS (the same characters in another
// encoding), which it maps.
// ISO 8859-1 text to or from UTF-8 directly when each of its characters is one of the
// ASCII or U+00A0..U+00FF, whose codes are the same in both (the rest takes the general
// route); false when the text has another.
bool latin1_text(std::string_view in, bool to_server, std::string &out) {
  // Room for the worst case, so the loop can write without testing the space: each character may
  // become two octets on the way to the server, and the way back never grows. The final resize
  // cuts the string to what was written.
  out.resize(in.size() * (to_server ? 2 : 1));
  char *o = out.data();
  const auto *p = reinterpret_cast<const unsigned char *>(in.data()), *e = p + in.size();
  while (p < e) {
    const unsigned char c = *p++;
    if (c < 0x80) {
      *o++ = static_cast<char>(c);
    } else if (to_server) {
      // The codes 0x80 to 0x9F are left to the general route. An accepted character is split into
      // its upper two and lower six bits: 0xE9 gives 0xC3 (0xC0 with 3) and 0xA9 (0x80 with 0x29).
      if (c < 0xA0) return false;
      *o++ = static_cast<char>(0xC0 | (c >> 6));
      *o++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // U+00A0..U+00FF: C2 A0..BF, C3 80..BF
      if ((c != 0xC2 && c != 0xC3) || p >= e) return false;
      // The second octet must be a continuation octet, and after 0xC2 it must be at least 0xA0,
      // which keeps 0x80 to 0x9F out in this direction as well. C3 A9 gives 0xC0 from the first
      // octet and 0x29 from the second, which is 0xE9 again.
      const unsigned char d = *p++;
      if ((d & 0xC0) != 0x80 || (c == 0xC2 && d < 0xA0)) return false;
      *o++ = static_cast<char>(((c & 0x03) << 6) | (d & 0x3F));
    }
  }
  // Reached only when the whole text was converted. A return of false leaves out at its full size
  // with part of the text in it, so the caller must not use it then.
  out.resize(static_cast<size_t>(o - out.data()));
  return true;
}

// Tries the direct Latin-1 conversion, then a single translation between the set and UTF8, then
// for DEC_KANJI the way through SHIFT_JIS. When latin1_text gives up part of the way, its partial
// output does no harm: route replaces out as a whole, and only when it succeeds.
Status server_text(std::string_view in, const std::string &cs, bool to_server, std::string &out) {
  if ((cs == "ISOLATIN1" || cs == "ISO8859_1") && latin1_text(in, to_server, out)) return ok();
  auto route = [&](const std::vector<std::string> &sets, std::string &result) -> bool {
    // sets: cs, [intermediates...], UTF8 in the direction of the server
    std::vector<std::string> path = sets;
    // The sets are listed in the direction of the server and turned round for reading. DEC_KANJI,
    // SHIFT_JIS, UTF8 becomes UTF8, SHIFT_JIS, DEC_KANJI, and the same two loops serve both
    // directions.
    if (!to_server) std::reverse(path.begin(), path.end());
    std::string cur(in), next;
    // Each step translates from one set of the path to the next, so three sets make two steps. The
    // swap makes the step's output the input of the next one.
    for (size_t k = 0; k + 1 < path.size(); ++k) {
      if (!translate_text(cur, path[k], path[k + 1], next).ok()) return false;
      cur.swap(next);
    }
    // The result is taken back along the same path in reverse, to be compared with the input. This
    // catches a translation that reports success but has put a substitute in place of a character.
    std::string back = cur;
    for (size_t k = path.size() - 1; k > 0; --k) {
      if (!translate_text(back, path[k], path[k - 1], next).ok()) return false;
      back.swap(next);
    }
    if (back != in) return false;
    result.swap(cur);
    return true;
  };
  if (route({cs, "UTF8"}, out)) return ok();
  if (cs == "DEC_KANJI" && route({cs, "SHIFT_JIS", "UTF8"}, out)) return ok();
  return fail(QUILLON_BAD_VALUE, to_server ? "the text cannot be kept in the server's UTF8 as " + cs + " text"
                                           : "the server's text has no " + cs + " form");
}

}  // namespace

// True for "PG" in upper or lower case and nothing longer: the third character must be the end of
// the string. The tests run from left to right and stop at the first that fails, so a shorter name
// is not read past its end.
bool names_server(const quillon_association_params *params) {
  if (!params) return false;
  const char *k = params->klass;
  return (k[0] == 'P' || k[0] == 'p') && (k[1] == 'G' || k[1] == 'g') && k[2] == '\0';
}

// An empty registry is answered at once, without a look-up. Null means that the id belongs to no
// server session.
Session *find_session(int id) { return sessions().empty() ? nullptr : sessions().find(id); }

int add_session(std::unique_ptr<Session> s) {
  // The id is read before the pointer is moved into the registry, because s is null after the
  // move.
  const int id = s->id();
  return sessions().add(id, std::move(s));
}

void remove_session(int id) { sessions().remove(id); }

// Without a caller's SQLCA the session writes to its own, so finish has a place to write in both
// cases. A size1 that is not positive gives a fetch batch of 5000 rows.
Session::Session(int id, const char *node, const char *user, const char *password, quillon_sqlca *sqlca, int size1)
    : id_(id), sqlca_(sqlca ? sqlca : &own_sqlca_) {
  node_ = percent_decoded(node ? node : "");
  user_ = user ? user : "";
  password_ = password ? password : "";
  fetch_default_ = size1 > 0 ? size1 : 5000;
  // Puts the SQLCA into the state of success before the caller makes a first call.
  finish(ok());
}

Session::~Session() { release(); }

void Session::wipe_password() { wipe(password_); }

// Ends the connection and empties the session; disconnect and the destructor both come here. The
// open transaction is rolled back while the connection still exists. Cursors and statements are
// dropped without CLOSE or DEALLOCATE, because the server discards them with the connection. conn_
// is null afterwards, so a second call sends nothing and closes nothing.
void Session::release() {
  if (conn_ && in_tx_ && !lost_) PQclear(PQexec(conn_, "ROLLBACK"));
  forget_transaction();
  cursors_.clear();
  statements_.clear();
  data_.clear();
  described_by_.clear();
  if (conn_) PQfinish(conn_);
  conn_ = nullptr;
  backend_pid_ = 0;
  wipe_password();
}

// Changes the session's own record only. The caller has already ended the transaction on the
// server, or the connection is gone or about to be closed.
void Session::forget_transaction() {
  in_tx_ = false;
  savepoint_ = false;
}

// Writes the outcome of a call into the SQLCA together with the counts that the methods left in
// errd_. last_error_ is replaced only by a failure, so a call that succeeds does not wipe out the
// last error.
int Session::finish(const Status &s) {
  quillon_sqlca &ca = *sqlca_;
  if (s.failed()) last_error_ = s;
  return write_sqlca(ca, s, errd_);
}

// Item 2, the product and server version, also supplies a compound statement's diagnostics other
// than ROW_COUNT. An item not listed gives an empty string.
std::string Session::info(int item) const {
  switch (item) {
    case 0: return node_.empty() ? "local" : node_;
    case 1: return "PG";
    case 2: return std::string(QUILLON_SERVER_IDENTIFICATION_PG) + (server_version_.empty() ? "PostgreSQL" : server_version_);
    default: return {};
  }
}

Statement *Session::statement(int id) {
  auto it = statements_.find(id);
  return it == statements_.end() ? nullptr : it->second.get();
}

// Finds a declared cursor whether or not it is open, so callers that need rows test open
// themselves. Null when the name is not declared.
Cursor *Session::cursor(std::string_view name) {
  auto it = cursors_.find(name);
  return it == cursors_.end() ? nullptr : it->second.get();
}

Status Session::check_live(bool need_connection) const {
  // The loss is tested first because conn_ is still set after the connection failed: it is kept
  // until release closes it. Callers that can do without a connection, such as fetch and COMMIT,
  // pass false and are then refused only after a loss.
  if (lost_) return fail(QUILLON_ASSOCIATION_LOST, "the connection to the server was lost: disconnect and connect again");
  if (need_connection && !conn_) return fail(QUILLON_NOT_ATTACHED, "no database is attached");
  return ok();
}

Status Session::connection_error(const char *what) {
  // Set before the cursors are closed below: close_open sends nothing once lost_ is true, so no
  // CLOSE goes out on the broken connection. It stays set until an ATTACH that connects or a
  // disconnect resets it.
  lost_ = true;
  // Kept for the message, because forget_transaction clears in_tx_ on the next line.
  const bool had_tx = in_tx_;
  forget_transaction();
  for (auto &c : cursors_) close_open(*c.second);
  std::string m = std::string("the connection to the server was lost during ") + what;
  if (had_tx) m += "; the transaction was not committed";
  const char *e = conn_ ? PQerrorMessage(conn_) : nullptr;
  if (e && *e) m += ": " + trimmed_message(e);
  return fail(QUILLON_ASSOCIATION_LOST, m);
}

// Turns a server result into a Status. Success is a finished command, a set of rows or an empty
// query. A lost connection goes to connection_error, which closes the cursors and marks the
// session, so what is a plain check for most results can change the session's state. Callers test
// lost_ before they send anything after a failure.
Status Session::outcome(const pg_result *r, const char *what) {
  // A null result counts as a fatal error. It has no SQLSTATE either, so it ends in
  // connection_error below.
  ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_EMPTY_QUERY) return ok();
  const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
  // an error without a SQLSTATE is libpq's own: the connection failed under it (the
  // server closed it, or it could not be read or written)
  if (PQstatus(conn_) == CONNECTION_BAD || !state) return connection_error(what);
  int code = status_of(state);
  // Some states mean that the server is ending the connection although libpq may not have noticed
  // yet, for example 57P01. They are treated as a loss at once.
  if (code == QUILLON_ASSOCIATION_LOST) return connection_error(what);
  // 42703 is an undefined column. When the message names the hidden key column, the cause is not a
  // name the caller wrote but a table without the key, and it gets an explanation of its own.
  const char *primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
  if (std::strcmp(state, "42703") == 0 && primary && std::strstr(primary, kKeyColumn))
    return fail(QUILLON_NOT_SUPPORTED_REQUEST,
                "the table has no database key (DBKEY): the engine adds one only to the tables it creates on the "
                "server [SQLSTATE 42703]");
  // A check constraint whose name begins with kLengthConstraint stands for a column's length
  // limit, and the rest of the name is the column. The violation is then reported as a value that
  // is too long, not as a failed constraint.
  const char *constraint = PQresultErrorField(r, PG_DIAG_CONSTRAINT_NAME);
  const size_t prefix = std::strlen(kLengthConstraint);
  if (code == QUILLON_CONSTRAINT && constraint && std::strncmp(constraint, kLengthConstraint, prefix) == 0)
    return fail(QUILLON_VALUE_TOO_LARGE, std::string("the value is too long for column ") + (constraint + prefix) +
                                             " [SQLSTATE " + state + "]");
  std::string m = trimmed_message(r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : PQerrorMessage(conn_));
  const char *detail = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_DETAIL) : nullptr;
  if (detail) m += " (" + trimmed_message(detail) + ")";
  // the embedded engine's words for the common value errors, before the server's
  const std::string sqlstate = state;
  if (sqlstate == "22021") {
    m = "the text is not valid UTF-8: " + m;
  } else if (sqlstate == "22007" || sqlstate == "22008") {
    m = (m.find("interval") != std::string::npos ? "not an interval: " : "not a date-time: ") + m;
  } else if (sqlstate == "22P02") {
    // The data types are recognised by their names in the server's message, because the state
    // 22P02 is the same for the text forms of different types.
    static const char *const numbers[] = {"type integer", "type smallint", "type bigint", "type numeric", "type real",
                                          "type double precision"};
    if (std::any_of(std::begin(numbers), std::end(numbers), [&](const char *t) { return m.find(t) != std::string::npos; }))
      m = "not a number: " + m;
  } else if (sqlstate == "22003" || sqlstate == "22001") {
    m = "the value is too large: " + m;
  } else if (sqlstate == "2BP01") {
    // "... (constraint c on table t depends on table u)": a foreign key of t refers to u
    const size_t on = m.find(" on table "), by = on == std::string::npos ? on : m.find(" depends on table ", on);
    // The bracket is the one put before the server's detail text above. " on table " has 10
    // characters, so the name of the referring table begins at on + 10 and is by - on - 10
    // characters long.
    if (by != std::string::npos && m.find("(constraint ") < on)
      m = "the table is referred to by a foreign key of table " + product_name(m.substr(on + 10, by - on - 10)) + ": " + m;
  }
  Status s = fail(code, m + (state ? std::string(" [SQLSTATE ") + state + "]" : std::string()));
  return s;
}

// Sends text without parameters. It may hold several commands separated by semicolons: PQexec
// stops at the first that fails and returns its error, otherwise the result of the last one.
Status Session::simple(const std::string &sql) {
  Result r(PQexec(conn_, sql.c_str()));
  return outcome(r.get(), "a statement");
}

// Sends q, and then when given, and puts the move of the statement savepoint in front when it is
// due, all in one round trip. The result returned is that of q, or that of the move when the move
// failed. The caller judges it with outcome, calls undo_statement after a failure and clears
// savepoint_ after a statement that changed something.
Result Session::exchange(const Query &q, const Query *then, Result *then_result) {
  // A move is due when a statement has succeeded since the savepoint was made. Without it, undoing
  // the next failure would also undo that statement.
  const bool move = in_tx_ && !savepoint_;
  if (!move && !then) return Result(run_one(conn_, q));
  std::vector<Query> qs;
  if (move) {
    Query r, m;
    r.text = kReleaseStatement;
    r.prepared = true;
    m.text = kSaveStatement;
    m.prepared = true;
    qs.push_back(r);
    qs.push_back(m);
  }
  qs.push_back(q);
  if (then) qs.push_back(*then);
  // With a move and a second query the pipeline holds RELEASE, SAVEPOINT, q and then, with results
  // 0 to 3. Without a move q has result 0 and then has result 1; k below makes up the difference.
  std::vector<Result> rs = pipelined(conn_, qs);
  size_t k = 0;
  if (move) {
    for (; k < 2; ++k)
      if (PQresultStatus(rs[k].get()) != PGRES_COMMAND_OK) return std::move(rs[k]);
    // Set as soon as the move succeeded, whatever became of q: the savepoint now stands right
    // before q, and a rollback to it undoes q alone.
    savepoint_ = true;
  }
  if (then && then_result) *then_result = std::move(rs[k + 1]);
  return std::move(rs[k]);
}

// Opens the transaction, sets its lock timeout and makes the first statement savepoint in one
// message. The two flags are set only when all of it succeeded.
Status Session::begin(const TxOptions &tx) {
  std::string sql = "BEGIN ISOLATION LEVEL " + tx.isolation + (tx.read_only ? " READ ONLY" : " READ WRITE");
  // WAIT n: lock_timeout n seconds; NOWAIT: the shortest wait the server has (1 ms);
  // WAIT: no limit (0)
  const std::string wait = tx.wait_ms < 0 ? "0" : std::to_string(std::max(tx.wait_ms, 1)) + "ms";
  // SET LOCAL ends with the transaction, so the timeout does not carry over to the next one. A
  // wait_ms of 2000 gives '2000ms', 0 is raised to '1ms' and a negative value gives '0', which in
  // PostgreSQL turns the limit off.
  sql += "; SET LOCAL lock_timeout = '" + wait + "'; SAVEPOINT " + kStatementSavepoint;
  Status s = simple(sql);
  if (!s.ok()) {
    // BEGIN may have succeeded before a later part failed. in_tx_ is still false here, so nothing
    // else would end that transaction.
    if (!lost_) PQclear(PQexec(conn_, "ROLLBACK"));
    return s;
  }
  in_tx_ = true;
  savepoint_ = true;
  return ok();
}

// Leaves a transaction open with the statement savepoint at the present point. It serves prepare
// and run_compound, whose calls do not go through exchange and so cannot have the savepoint moved
// for them.
Status Session::ensure_transaction() {
  if (in_tx_) {
    if (savepoint_) return ok();
    // the statement savepoint moves past the statements that succeeded
    Status s = simple(std::string("RELEASE SAVEPOINT ") + kStatementSavepoint + "; SAVEPOINT " + kStatementSavepoint);
    if (s.ok()) savepoint_ = true;
    return s;
  }
  return begin(declared_);
}

// Ends the transaction and settles what becomes of each open cursor. List cursors come first
// because completing one still writes to the database. Then cursors to be held read their
// remaining rows, the COMMIT or ROLLBACK is sent, and after it the CLOSE of cursors that outlived
// the end. Without a transaction it succeeds and does nothing.
Status Session::end_transaction(bool commit) {
  if (!in_tx_) return ok();
  // Held cursors that the end keeps on the server stay as they are; those held over an
  // end that drops them on the server (not WITH HOLD, or a rollback of the transaction
  // that declared them) read the rest of their rows first; the others are closed.
  const bool hold = hold_ == "ALL" || (commit && hold_ == "ON COMMIT") || (!commit && hold_ == "ON ROLLBACK");
  std::string closes;  // WITH HOLD cursors that outlive the end but are closed by it
  // List cursors close with the transaction; a list being written is completed before a
  // COMMIT, and when that fails nothing is committed.
  Status completed = ok();
  for (auto &entry : cursors_) {
    Cursor &c = *entry.second;
    if (!c.open || c.kind != QUILLON_CURSOR_LIST) continue;
    // After the first list that cannot be completed the others are only closed, because the
    // transaction will be rolled back anyway.
    if (commit && c.mode == QUILLON_LIST_WRITE && completed.ok() && !lost_) completed = complete_list(c);
    close_open(c);
  }
  if (!completed.ok()) {
    if (lost_) return completed;
    commit = false;
  }
  for (auto &entry : cursors_) {
    Cursor &c = *entry.second;
    if (!c.open) continue;
    // A cursor outlives the end on the server when it was declared WITH HOLD and either this is a
    // commit or it comes from an earlier transaction. A rollback removes the cursors that the
    // transaction itself declared.
    const bool survives = !c.server.empty() && c.with_hold && (commit || !c.this_tx);
    // An empty server name means that the rest of the rows is already in memory, so the end of the
    // transaction cannot take them away.
    if (hold && (survives || c.server.empty())) continue;
    if (hold && !lost_) {
      // A count of 0 reads the rest of the rows, as many as there are, into memory. It must happen
      // before the end, after which the server no longer has the cursor.
      Status b = read_batch(c, 0);
      if (b.ok()) {
        // The cursor is cut loose from the server but stays open: fetch goes on through the
        // batches at hand, and at_end keeps read_batch from asking for more.
        c.server.clear();
        c.at_end = true;
        continue;
      }
      if (lost_) return b;
    }
    if (survives) closes += "CLOSE " + c.server + ";";
    // The name is cleared so that close_open does not send a CLOSE. The server drops the cursor at
    // the end of the transaction, or it has been noted in closes to be closed afterwards.
    c.server.clear();
    close_open(c);
  }
  Result r(PQexec(conn_, commit ? "COMMIT" : "ROLLBACK"));
  Status s = outcome(r.get(), commit ? "COMMIT" : "ROLLBACK");
  forget_transaction();
  for (auto &entry : cursors_) {
    Cursor &c = *entry.second;
    // a failed COMMIT rolled back: the transaction's cursors went with it
    if (c.open && c.this_tx && !c.server.empty() && !s.ok()) {
      c.server.clear();
      close_open(c);
    }
    // A cursor still open now belongs to an earlier transaction, so a later rollback does not
    // remove it from the server. The survives test above relies on this.
    c.this_tx = false;
  }
  // Sent after the end, on its own and in one message, for example "CLOSE zc1;CLOSE zc4;". The
  // result is dropped because the outcome of the call is that of the COMMIT or ROLLBACK.
  if (!closes.empty() && !lost_) PQclear(PQexec(conn_, closes.c_str()));
  if (!completed.ok()) {
    completed.message += "; the transaction was rolled back";
    return completed;
  }
  // PostgreSQL answers COMMIT in a failed transaction with the command tag ROLLBACK and no error,
  // so the tag has to be read to tell the two apart.
  if (s.ok() && commit && std::strcmp(PQcmdStatus(r.get()), "COMMIT") != 0)
    return fail(QUILLON_ROLLED_BACK, "the server rolled the transaction back at COMMIT");
  if (!s.ok() && commit && s.code != QUILLON_ASSOCIATION_LOST) {
    s.message += "; the transaction was rolled back";
    if (!lost_) PQclear(PQexec(conn_, "ROLLBACK"));
  }
  return s;
}

// Takes a specification of the form name?key=value&key=value, opens the connection and makes it
// ready. Setting up means the session's functions and system relations, the test for the catalogue
// and the two prepared savepoint statements. If one of the required steps fails, the connection is
// closed and conn_ is null, so the session is again without a database.
Status Session::attach(const std::string &spec) {
  if (conn_) return fail(QUILLON_TRANSACTION_ACTIVE, "a database is already attached to this association");
  std::string dbname = spec;
  std::vector<std::pair<std::string, std::string>> params;
  size_t q = spec.find('?');
  if (q != std::string::npos) {
    dbname = spec.substr(0, q);
    std::string rest = spec.substr(q + 1);
    size_t b = 0;
    // The bound includes rest.size(), so an empty piece is looked at as well: "db?" and
    // "db?port=5433&" are both refused. In "port=5433&sslmode=require" the first piece ends at 9
    // and the next starts at 10.
    while (b <= rest.size()) {
      size_t e = rest.find('&', b);
      if (e == std::string::npos) e = rest.size();
      std::string kv = rest.substr(b, e - b);
      size_t eq = kv.find('=');
      if (eq == std::string::npos || eq == 0 || !allowed_parameter(kv.substr(0, eq)))
        return fail(QUILLON_SYNTAX_ERROR, "ATTACH: connection parameter not accepted: \"" + kv.substr(0, eq) + "\"");
      // The value is decoded only after the text was cut at '&' and '=', so an encoded %26 belongs
      // to the value and does not start a new parameter. The database name is likewise decoded
      // after the cut at '?'.
      params.emplace_back(kv.substr(0, eq), percent_decoded(kv.substr(eq + 1)));
      b = e + 1;
    }
  }
  dbname = percent_decoded(dbname);
  if (dbname.empty()) return fail(QUILLON_SYNTAX_ERROR, "ATTACH: a database name expected");
  std::vector<const char *> keys, values;
  // Only pointers into the strings are stored. The strings must therefore stay unchanged until
  // PQconnectdbParams returns, which is why params is complete before the first add and the fixed
  // values below are static.
  auto add = [&](const char *k, const std::string &v) {
    keys.push_back(k);
    values.push_back(v.c_str());
  };
  if (!node_.empty()) add("host", node_);
  for (auto &p : params) add(p.first.c_str(), p.second);
  add("dbname", dbname);
  if (!user_.empty()) add("user", user_);
  if (!password_.empty()) add("password", password_);
  // The options fix the text forms of dates and intervals whatever the server's own settings are,
  // and extra_float_digits=3 makes it write floating-point numbers with enough digits to read the
  // same value back.
  static const std::string encoding = "UTF8", options = "-c DateStyle=ISO -c IntervalStyle=iso_8601 -c extra_float_digits=3",
                           application = "quillon";
  add("client_encoding", encoding);
  add("options", options);
  // A fallback name applies only when no application_name was given, so one from the specification
  // wins.
  add("fallback_application_name", application);
  // libpq has no count for these arrays: a null key ends them.
  keys.push_back(nullptr);
  values.push_back(nullptr);
  // This must come before the first PQ call, because the routines are null pointers until it has
  // succeeded.
  if (Status loaded = load_libpq(); !loaded.ok()) {
    wipe_password();
    return loaded;
  }
  // The last argument, 0, makes libpq take dbname as a plain name. With 1 a name that contains '='
  // would be read as a connection string and could set other parameters.
  PGconn *c = PQconnectdbParams(keys.data(), values.data(), 0);
  wipe_password();
  // libpq returns null only when it has no memory for the connection object. Other failures come
  // back as an object with a bad status, which must be closed too.
  if (!c) return fail(QUILLON_NO_MEMORY, "Memory allocation failed.");
  if (PQstatus(c) != CONNECTION_OK) {
    std::string m = trimmed_message(PQerrorMessage(c));
    int code = QUILLON_SERVER_UNREACHABLE;
    // libpq gives no SQLSTATE for a refused connection: what the server answered tells
    // whether it was reached.
    if (m.find("database \"") != std::string::npos && m.find("does not exist") != std::string::npos)
      code = QUILLON_BAD_FILE;
    else if (PQconnectionNeedsPassword(c) || PQconnectionUsedPassword(c) || m.find("authentication") != std::string::npos ||
             m.find("role \"") != std::string::npos || m.find("permission denied") != std::string::npos ||
             m.find("no pg_hba.conf entry") != std::string::npos)
      code = QUILLON_LOGIN_REFUSED;
    // The message was copied into m above because its text belongs to the connection that is
    // closed here.
    PQfinish(c);
    const char *what = code == QUILLON_LOGIN_REFUSED ? "the server refused the login"
                       : code == QUILLON_BAD_FILE    ? "no such database on the server"
                                                     : "the server cannot be reached";
    return fail(code, std::string(what) + ": " + m);
  }
  // the server's notices (and warnings such as a shutdown's) are not the library's to
  // print: a caller sees statuses and messages only
  PQsetNoticeProcessor(c, [](void *, const char *) {}, nullptr);
  conn_ = c;
  lost_ = false;
  backend_pid_ = PQbackendPID(c);
  const char *v = PQparameterStatus(c, "server_version");
  server_version_ = std::string("PostgreSQL ") + (v ? v : "");
  // the session's functions, and the system relations (system.h), in one exchange
  static const std::string setup = std::string(kCalendarFunctions) + "; " + system_relations_sql();
  // One message carries all the definitions. PQexec stops at the first failure, so
  // PGRES_COMMAND_OK means that the whole set was made.
  Result f(PQexec(c, setup.c_str()));
  if (PQresultStatus(f.get()) != PGRES_COMMAND_OK) {
    std::string m = trimmed_message(PQerrorMessage(c));
    PQfinish(c);
    conn_ = nullptr;
    return fail(QUILLON_ENGINE_ERROR, "the session's functions and system relations could not be made: " + m);
  }
  Result r(PQexec(c, "SELECT to_regclass('zel$engine_columns') IS NOT NULL"));
  // to_regclass gives null for a missing table and raises no error, so the query works on a
  // database that holds no tables of the engine. With catalogue_ false, declared_types asks
  // nothing and record_columns creates the table when it is first needed.
  catalogue_ = PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQntuples(r.get()) == 1 && PQgetvalue(r.get(), 0, 0)[0] == 't';
  // the statement savepoint's move, prepared once for the connection (exchange): the
  // server neither parses nor plans it again at every statement
  for (const char *name : {kReleaseStatement, kSaveStatement}) {
    // The names are compared as pointers, which works because the loop runs over the very
    // constants that the comparison uses.
    const std::string sql = std::string(name == kReleaseStatement ? "RELEASE SAVEPOINT " : "SAVEPOINT ") + kStatementSavepoint;
    Result p(PQprepare(c, name, sql.c_str(), 0, nullptr));
    if (PQresultStatus(p.get()) != PGRES_COMMAND_OK) {
      std::string m = trimmed_message(PQerrorMessage(c));
      PQfinish(c);
      conn_ = nullptr;
      return fail(QUILLON_ENGINE_ERROR, "the session's statements could not be prepared: " + m);
    }
  }
  return ok();
}

// Rolls back the open transaction, closes the connection and clears lost_, so that a session whose
// connection failed can attach again. It succeeds without a connection too.
Status Session::disconnect() {
  if (conn_ && in_tx_ && !lost_) end_transaction(false);
  release();
  lost_ = false;
  return ok();
}

// Runs the statements that the session handles itself: they have no prepared form on the server.
// Each case checks what it needs, so ATTACH, DECLARE TRANSACTION and settings work before there is
// a connection.
Status Session::run_control(const Translation &t) {
  const Plan &p = t.plan;
  switch (p.kind) {
    case Kind::attach:
      if (!p.alias.empty()) return fail(QUILLON_NOT_SUPPORTED_REQUEST, "ATTACH with an alias is not supported on a PostgreSQL server yet");
      return attach(p.path);
    case Kind::disconnect:
      if (!p.alias.empty()) return fail(QUILLON_NO_SUCH_OBJECT, "no database is attached with the alias " + p.alias);
      return disconnect();
    case Kind::setting:
      if (p.setting == "HOLD CURSORS") {
        std::string v = p.value;
        // Folds the letters a to z by hand, so the result does not depend on the process's locale.
        for (char &ch : v) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
        if (v != "ALL" && v != "ON COMMIT" && v != "ON ROLLBACK" && v != "NONE")
          return fail(QUILLON_UNSUPPORTED, "hold cursors setting not supported: " + p.value);
        hold_ = v;
      }
      if (p.setting.find("CHARACTER SET") != std::string::npos && p.value != "UTF8" && p.value != "ASCII")
        return fail(QUILLON_UNSUPPORTED, "the server's character set is UTF8: " + p.setting + " '" + p.value + "' is not supported");
      // A setting that is neither of the two tested above is accepted and has no effect here.
      return ok();
    case Kind::declare_transaction:
      // Only remembered. It takes effect at the next transaction that starts implicitly, while SET
      // TRANSACTION starts one at once with its own options.
      declared_ = p.tx;
      return ok();
    case Kind::set_transaction: {
      Status s = check_live(true);
      if (!s.ok()) return s;
      if (in_tx_) return fail(QUILLON_TRANSACTION_ACTIVE, "a transaction is active: COMMIT or ROLLBACK first");
      return begin(p.tx);
    }
    case Kind::commit: case Kind::rollback: {
      // No connection is required: COMMIT or ROLLBACK without a database succeeds, because
      // end_transaction finds no transaction to end.
      Status s = check_live(false);
      if (!s.ok()) return s;
      return end_transaction(p.kind == Kind::commit);
    }
    default: {
      // savepoints: in the transaction, outside the statement savepoint's moves
      Status s = check_live(true);
      if (s.ok() && !in_tx_) s = begin(declared_);
      if (!s.ok()) return s;
      s = simple(p.sql);
      if (!s.ok()) {
        // a refused savepoint statement (an unknown name) leaves the transaction as it was
        if (!lost_) PQclear(PQexec(conn_, (std::string("ROLLBACK TO SAVEPOINT ") + kStatementSavepoint).c_str()));
        savepoint_ = true;
        return s;
      }
      // a savepoint of the caller's made after the statement savepoint must not be
      // released by its next move: a fresh statement savepoint after it
      s = simple(std::string("SAVEPOINT ") + kStatementSavepoint);
      // The new savepoint has the same name as the older one and hides it: PostgreSQL applies
      // RELEASE and ROLLBACK TO to the newest savepoint of a name. If it could not be made, the
      // flag stays false and the next exchange tries again.
      savepoint_ = s.ok();
      return s;
    }
  }
}

// Runs a statement once without preparing it. server_name stays empty, which makes run send the
// text itself and check the literals, a step that prepare does for prepared statements.
Status Session::execute_immediate(const std::string &text) {
  Statement s;
  Status st = translate(text, s.tr);
  if (!st.ok()) return st;
  if (s.tr.form == Translation::Form::control) return run_control(s.tr);
  // A statement with WHERE CURRENT OF may have one marker, because that marker is the cursor's key
  // and the session binds it. Others would need values that this call has no way to pass.
  if (s.tr.form == Translation::Form::compound || s.tr.form == Translation::Form::list ||
      s.tr.params > (s.tr.current_of.empty() ? 0 : 1))
    return fail(QUILLON_SYNTAX_ERROR, "a statement with parameters or results needs prepare and execute");
  st = complete(s.tr);
  if (!st.ok()) return st;
  return run(s, nullptr, nullptr, nullptr);
}

// The * of a query that merges rows (translate.h, star_merges) over a table with the key.
Status star_merge_refused() {
  return fail(QUILLON_NOT_SUPPORTED_REQUEST,
              "the * of a table with a database key carries the key, which makes every row distinct to DISTINCT, "
              "UNION, EXCEPT and INTERSECT: name the columns");
}

// Fills in the statement's parameters and outputs from what the server says about the prepared
// form. in_oids keeps the server's types, with which values are sent, and in and out keep the
// types that the caller sees. out_cols leads from an output to the number of its column in the
// result.
Status Session::describe(Statement &s) {
  Result d(PQdescribePrepared(conn_, s.server_name.c_str()));
  Status st = outcome(d.get(), "describe");
  if (!st.ok()) return st;
  // the last marker of WHERE CURRENT OF is the cursor's key, bound by the session
  const int params = PQnparams(d.get()) - (s.tr.current_of.empty() ? 0 : 1);
  for (int k = 0; k < params; ++k) {
    s.in_oids.push_back(PQparamtype(d.get(), k));
    const size_t m = static_cast<size_t>(k);
    if (m < s.tr.key_markers.size() && s.tr.key_markers[m]) s.in.push_back(Desc{dbkey_param_type(), "DBKEY"});
    // described as the embedded engine describes markers (exact numbers as decimal texts)
    else s.in.push_back(Desc{param_type_for(product_type(s.in_oids.back(), -1)), {}});
  }
  // Runs after the list of parameters is complete, because it replaces types and names in it.
  st = describe_targets(s);
  if (!st.ok()) return st;
  if (s.tr.returning_key) {
    // RETURNING DBKEY INTO ?: the key into the last marker's entry and the first output
    s.in.push_back(Desc{dbkey_param_type(), "DBKEY"});
    s.out.push_back(Desc{dbkey_param_type(), "DBKEY"});
    s.out_oids.push_back(PQnfields(d.get()) > 0 ? PQftype(d.get(), 0) : 20);
    s.out_cols.push_back(0);
    return ok();
  }
  // The tables behind the columns are collected first, so that one query fetches the declared
  // types for all of them. Table 0 marks a column that is an expression and comes from no table.
  std::vector<unsigned> tables;
  for (int k = 0; k < PQnfields(d.get()); ++k)
    if (PQftable(d.get(), k) != 0) tables.push_back(PQftable(d.get(), k));
  const auto declared = declared_types(tables);
  const int fields = PQnfields(d.get());
  for (int k = 0; k < fields; ++k) {
    // the hidden key is no column of the result (a * of a table the engine created)
    if (std::strcmp(PQfname(d.get(), k), kKeyColumn) == 0) {
      // Only the last field is the key that the translation added; one found earlier came from a *
      // and is passed over. For A, key, key the caller sees A alone: out_cols is {0} and key_col
      // is 2.
      if (s.tr.key_added && k == fields - 1) s.key_col = k;
      else if (s.tr.star_merges)
        return star_merge_refused();
      continue;
    }
    s.out_cols.push_back(k);
    s.out_oids.push_back(PQftype(d.get(), k));
    auto it = declared.find({PQftable(d.get(), k), PQftablecol(d.get(), k)});
    s.out.push_back(Desc{it != declared.end() ? it->second : product_type(s.out_oids.back(), PQfmod(d.get(), k)),
                         product_name(PQfname(d.get(), k))});
  }
  // rows in the server's binary forms when every column has one read here
  s.binary_rows = fields > 0;
  // The server sends the whole result in one format, so a single column that cannot be read in
  // binary form makes it text. The hidden key counts too, because fetch reads it from the same
  // rows.
  for (int k = 0; k < fields; ++k)
    if (!binary_readable(PQftype(d.get(), k))) s.binary_rows = false;
  return ok();
}

// Gives parameters that are stored into or compared with a column of the target table that
// column's declared type and name. Without marker columns or a target table there is nothing to
// refine, and no query is sent.
Status Session::describe_targets(Statement &s) {
  const std::vector<std::string> &cols = s.tr.marker_columns;
  if (s.tr.target_table.empty() || std::all_of(cols.begin(), cols.end(), [](const std::string &c) { return c.empty(); }))
    return ok();
  const char *values[] = {s.tr.target_table.c_str()};
  Result r(PQexecParams(conn_,
                        "SELECT attname, atttypid, atttypmod, attrelid, attnum FROM pg_attribute WHERE attrelid = "
                        "to_regclass($1) AND attnum > 0 AND NOT attisdropped AND attname <> 'zel$dbkey' ORDER BY attnum",
                        1, nullptr, values, nullptr, nullptr, 0));
  Status st = outcome(r.get(), "describe");
  if (!st.ok()) return st;
  // The table's oid is taken from the first row of the answer. An unknown table gives no rows, so
  // the loops below change nothing.
  const auto declared = PQntuples(r.get()) > 0
                            ? declared_types({static_cast<unsigned>(std::strtoul(PQgetvalue(r.get(), 0, 3), nullptr, 10))})
                            : std::map<std::pair<unsigned, int>, ColumnType>{};
  for (size_t k = 0; k < cols.size() && k < s.in.size(); ++k) {
    if (cols[k].empty()) continue;
    for (int row = 0; row < PQntuples(r.get()); ++row) {
      // An entry such as "#2" gives a position counted from 0, and an other entry is a column
      // name. Positions count the rows of the query above, which leaves out dropped columns and
      // the key, so "#2" is the third column that the caller knows.
      const bool by_position = cols[k][0] == '#';
      if (by_position ? std::atoi(cols[k].c_str() + 1) != row : product_name(PQgetvalue(r.get(), row, 0)) != cols[k]) continue;
      const unsigned oid = static_cast<unsigned>(std::strtoul(PQgetvalue(r.get(), row, 1), nullptr, 10));
      // the column's type when the server took the marker as one (a marker cast to
      // another type keeps that)
      if (oid != s.in_oids[k]) break;
      auto it = declared.find({static_cast<unsigned>(std::strtoul(PQgetvalue(r.get(), row, 3), nullptr, 10)),
                               std::atoi(PQgetvalue(r.get(), row, 4))});
      s.in[k].type = param_type_for(it != declared.end() ? it->second : product_type(oid, std::atoi(PQgetvalue(r.get(), row, 2))));
      // named as the column, as the embedded engine names such markers (the bridge writes
      // a list parameter into the new row's column of that name)
      s.in[k].name = product_name(PQgetvalue(r.get(), row, 0));
      break;
    }
  }
  return ok();
}

// Checks that the literals written in a statement can be held in the character set declared for
// their column. The server keeps the text as UTF8 and would accept it. It does nothing without the
// catalogue, where no character set is on record.
Status Session::check_literals(const Translation &t) {
  if (!catalogue_ || t.literal_columns.empty() || t.target_table.empty()) return ok();
  // every character set holds ASCII: only other text costs the look-up
  const bool all_ascii = std::all_of(t.literal_columns.begin(), t.literal_columns.end(), [](const auto &l) {
    return std::all_of(l.second.begin(), l.second.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  });
  if (all_ascii) return ok();
  const char *values[] = {t.target_table.c_str()};
  Result r(PQexecParams(conn_,
                        "SELECT attname, attrelid, attnum FROM pg_attribute WHERE attrelid = to_regclass($1) "
                        "AND attnum > 0 AND NOT attisdropped AND attname <> 'zel$dbkey' ORDER BY attnum",
                        1, nullptr, values, nullptr, nullptr, 0));
  Status st = outcome(r.get(), "describe");
  // An unknown table is not reported here: the statement goes to the server, which gives its own
  // error.
  if (!st.ok() || PQntuples(r.get()) == 0) return st;
  const auto declared = declared_types({static_cast<unsigned>(std::strtoul(PQgetvalue(r.get(), 0, 1), nullptr, 10))});
  for (const auto &lit : t.literal_columns) {
    for (int row = 0; row < PQntuples(r.get()); ++row) {
      const bool by_position = lit.first[0] == '#';
      if (by_position ? std::atoi(lit.first.c_str() + 1) != row : product_name(PQgetvalue(r.get(), row, 0)) != lit.first) continue;
      auto it = declared.find({static_cast<unsigned>(std::strtoul(PQgetvalue(r.get(), row, 1), nullptr, 10)),
                               std::atoi(PQgetvalue(r.get(), row, 2))});
      std::string held;
      // The translation from UTF8 into the declared set is done only to see whether it succeeds.
      // held is thrown away and the statement keeps its text.
      if (it != declared.end() && foreign_charset(it->second) &&
          !server_text(lit.second, it->second.charset, false, held).ok())
        return fail(QUILLON_BAD_VALUE, "the text cannot be held in " + it->second.charset + " (column " +
                                           product_name(PQgetvalue(r.get(), row, 0)) + ")");
      break;
    }
  }
  return ok();
}

// Reads the catalogue's types for the given tables, keyed by table oid and column number. A column
// that is not in the map was not declared through the engine, and callers then derive a type from
// the server's own. A failed query gives an empty map too.
std::map<std::pair<unsigned, int>, ColumnType> Session::declared_types(const std::vector<unsigned> &tables) {
  std::map<std::pair<unsigned, int>, ColumnType> out;
  if (!catalogue_ || tables.empty()) return out;
  // The oids go over as the text of a PostgreSQL array, such as "{16384,16390}", so one parameter
  // holds however many there are. A table listed twice does no harm.
  std::string list = "{";
  for (unsigned t : tables) list += (list.size() > 1 ? "," : "") + std::to_string(t);
  list += "}";
  const char *values[] = {list.c_str()};
  Result r(PQexecParams(conn_,
                        "SELECT relation_oid, attnum, sqltype, sqllen, prec, octet, chrono_scale, chrono_precision, charset "
                        "FROM zel$engine_columns WHERE relation_oid = ANY($1::oid[])",
                        1, nullptr, values, nullptr, nullptr, 0));
  if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) return out;
  for (int row = 0; row < PQntuples(r.get()); ++row) {
    auto num = [&](int c) { return std::atoi(PQgetvalue(r.get(), row, c)); };
    ColumnType t;
    t.sqltype = static_cast<int16_t>(num(2));
    t.sqllen = num(3);
    t.precision = static_cast<int16_t>(num(4));
    t.octet = num(5);
    t.chrono_scale = num(6);
    t.chrono_precision = num(7);
    t.charset = PQgetvalue(r.get(), row, 8);
    out[{static_cast<unsigned>(std::strtoul(PQgetvalue(r.get(), row, 0), nullptr, 10)), num(1)}] = t;
  }
  return out;
}

// Finishes a translation with what only the server knows. Both steps rewrite t.sql in place and
// clear their own request once they have done so, so a second call does not apply them again.
Status Session::complete(Translation &t) {
  Status st = computed_types(t);
  return st.ok() ? star_columns(t) : st;
}

Status Session::probe(const std::function<Status()> &query) {
  Status st;
  // inside a transaction the probe runs behind a savepoint of its own: a failure (an
  // expression the server refuses) must not end the transaction
  if (in_tx_ && !(st = simple("SAVEPOINT zq_probe")).ok()) return st;
  st = query();
  // After a failure the rollback makes the transaction usable again, and the release removes the
  // savepoint, which a rollback alone leaves standing. The result is ignored: the caller gets the
  // outcome of the query itself.
  if (in_tx_) simple(st.ok() ? "RELEASE SAVEPOINT zq_probe" : "ROLLBACK TO SAVEPOINT zq_probe; RELEASE SAVEPOINT zq_probe");
  return st;
}

// Takes the hidden key out of the result of a query with a *. The query is described on its own,
// and if the key is among its columns, the query is wrapped in an outer SELECT that names the
// others.
Status Session::star_columns(Translation &t) {
  if (t.star_query_end <= t.star_query_begin) return ok();
  Status st = check_live(true);
  if (!st.ok()) return st;
  const std::string query = t.sql.substr(t.star_query_begin, t.star_query_end - t.star_query_begin);
  std::vector<std::string> columns;  // the query's, as the server names them
  st = probe([&] {
    // The empty name is the server's unnamed statement. The next one prepared replaces it, so it
    // needs no DEALLOCATE.
    Result p(PQprepare(conn_, "", query.c_str(), 0, nullptr));
    Status s = outcome(p.get(), "prepare");
    if (!s.ok()) return s;
    Result d(PQdescribePrepared(conn_, ""));
    s = outcome(d.get(), "describe");
    for (int k = 0; s.ok() && k < PQnfields(d.get()); ++k) columns.push_back(PQfname(d.get(), k));
    return s;
  });
  // The range is copied before it is emptied. An empty range marks the work as done on each way
  // out below.
  const size_t begin = t.star_query_begin, end = t.star_query_end;
  t.star_query_end = t.star_query_begin;
  // a query the server cannot describe alone (a marker of no type without its target):
  // the statement as written, which the server answers itself
  if (!st.ok() || std::find(columns.begin(), columns.end(), kKeyColumn) == columns.end()) return ok();
  if (t.star_merges) return star_merge_refused();
  // the query's columns renamed by position (a * of two tables may repeat a name), the
  // keys left out, the others under their own names again (CREATE TABLE ... AS takes them)
  std::string names, kept;
  for (size_t k = 0; k < columns.size(); ++k) {
    // For SELECT * FROM T with columns a, b and the key, the inner columns are named zq_c1, zq_c2
    // and zq_c3. The outer list becomes zq_star.zq_c1 AS a, zq_star.zq_c2 AS b. The key still
    // needs its name in the inner list, because names there go by position.
    const std::string name = "zq_c" + std::to_string(k + 1);
    names += (k ? ", " : "") + name;
    if (columns[k] == kKeyColumn) continue;
    kept += (kept.empty() ? "zq_star." : ", zq_star.") + name + " AS " + quote_ident(columns[k]);
  }
  t.sql.replace(begin, end - begin, " SELECT " + kept + " FROM (" + query + ") AS zq_star(" + names + ")");
  return ok();
}

// Learns the types of computed columns by running a query whose single row holds one type name for
// each. Column k of the answer replaces placeholder k in the statement text.
Status Session::computed_types(Translation &t) {
  if (t.computed_probe.empty()) return ok();
  Status st = check_live(true);
  if (!st.ok()) return st;
  Result r;
  st = probe([&] {
    r.reset(PQexec(conn_, t.computed_probe.c_str()));
    return outcome(r.get(), "COMPUTED BY");
  });
  // Unlike star_columns, a failure here is returned, because the text still has placeholders that
  // the server could not read.
  if (!st.ok()) return st;
  if (PQntuples(r.get()) != 1) return fail(QUILLON_ENGINE_ERROR, "COMPUTED BY: the server gave no type");
  for (int k = 0; k < PQnfields(r.get()); ++k) {
    std::string type = PQgetvalue(r.get(), 0, k);
    if (type == "unknown") type = "text";  // a literal alone
    const std::string mark = computed_placeholder(static_cast<size_t>(k));
    const size_t at = t.sql.find(mark);
    if (at != std::string::npos) t.sql.replace(at, mark.size(), type);
  }
  t.computed_probe.clear();
  return ok();
}

// Records the declared types of new columns in the engine's catalogue, since the server's own
// types do not carry all of them. run calls it right after the statement that made the columns,
// within the same statement savepoint, so a failure here undoes the table change too.
Status Session::record_columns(const Translation &t) {
  if (t.defined_table.empty() || t.defined_columns.empty()) return ok();
  std::string sql;
  std::vector<std::pair<std::string, ColumnType>> columns = t.defined_columns;
  // rfind with position 0 tests only the beginning of the text. A table name that contains $zel$
  // is left out because it would end the quoted body of the DO block below.
  if (t.sql.rfind("ALTER", 0) == 0 && t.defined_table.find("$zel$") == std::string::npos) {
    // The hidden key stays the last column, so that an INSERT without a column list
    // fills the caller's columns: after ALTER TABLE ... ADD on a table that has it, it is
    // made again after the new columns (keys are numbered afresh; a key read before the
    // change does not address a row after it).
    const std::string table = server_literal(t.defined_table);
    // The block acts only when the table has the key and a live column stands behind it. A table
    // (a, key) to which b was added is (a, key, b) at this point and becomes (a, b, key).
    sql += "DO $zel$ BEGIN IF EXISTS (SELECT 1 FROM pg_attribute k WHERE k.attrelid = to_regclass(" + table +
           ") AND k.attname = 'zel$dbkey' AND NOT k.attisdropped AND EXISTS (SELECT 1 FROM pg_attribute c WHERE "
           "c.attrelid = k.attrelid AND c.attnum > k.attnum AND NOT c.attisdropped)) THEN EXECUTE 'ALTER TABLE ' || " +
           table + " || ' DROP COLUMN zel$dbkey, ADD COLUMN " + kKeyDefinition + "'; END IF; END $zel$; ";
    columns.emplace_back(kKeyColumn, dbkey_type());  // recorded when the table has it
  }
  if (!catalogue_) sql += std::string(kCatalogueDefinition) + "; ";
  // The segment table and its sequence are made when the first list column is declared, so a
  // database without lists does not get them.
  if (std::any_of(columns.begin(), columns.end(), [](const auto &c) { return c.second.is_list(); })) sql += kListDefinition;
  sql += "INSERT INTO zel$engine_columns SELECT a.attrelid, a.attnum, v.sqltype, v.sqllen, v.prec, v.octet, "
         "v.chrono_scale, v.chrono_precision, v.charset FROM (VALUES ";
  for (size_t k = 0; k < columns.size(); ++k) {
    const ColumnType &c = columns[k].second;
    sql += (k ? ", (" : "(") + server_literal(stored_name(columns[k].first)) + ", " + std::to_string(c.sqltype) +
           "::smallint, " + std::to_string(c.sqllen) + ", " + std::to_string(c.precision) + "::smallint, " +
           std::to_string(c.octet) + ", " + std::to_string(c.chrono_scale) + ", " + std::to_string(c.chrono_precision) +
           ", " + server_literal(c.charset) + ")";
  }
  // The join finds each column's number by its name and drops names that the table does not have,
  // such as the key added above for a table without one. ON CONFLICT replaces an entry that is
  // already there for the same table and column number.
  sql += ") AS v(name, sqltype, sqllen, prec, octet, chrono_scale, chrono_precision, charset) JOIN pg_attribute a ON "
         "a.attrelid = to_regclass(" + server_literal(t.defined_table) + ") AND a.attname = v.name "
         "ON CONFLICT (relation_oid, attnum) DO UPDATE SET sqltype = EXCLUDED.sqltype, sqllen = EXCLUDED.sqllen, "
         "prec = EXCLUDED.prec, octet = EXCLUDED.octet, chrono_scale = EXCLUDED.chrono_scale, "
         "chrono_precision = EXCLUDED.chrono_precision, charset = EXCLUDED.charset";
  Status st = simple(sql);
  if (st.ok()) catalogue_ = true;
  return st;
}

// Translates the text, prepares it on the server under a name made from the statement's id,
// describes it and fills the caller's SQLDAs. The statement enters statements_ only at the end, so
// a failure leaves no id that the caller could use. A control statement needs no connection,
// because nothing is sent for it.
Status Session::prepare(const std::string &text, int *id, quillon_sqlda2 **param, quillon_sqlda2 **select) {
  auto s = std::make_unique<Statement>();
  Status st = translate(text, s->tr);
  if (!st.ok()) return st;
  s->id = next_statement_++;
  if (s->tr.form == Translation::Form::list) {
    st = check_live(true);
    // In a transaction the savepoint is brought up to date first, so that when describe_list fails
    // and rolls back, earlier statements are kept.
    if (st.ok() && in_tx_) st = ensure_transaction();
    if (st.ok()) st = describe_list(*s);
    if (!st.ok()) return st;
  } else if (s->tr.form != Translation::Form::control) {
    st = check_live(true);
    if (!st.ok()) return st;
    // a statement that the server refuses must not end the transaction it runs in
    if (in_tx_) {
      st = ensure_transaction();
      if (!st.ok()) return st;
    }
    // server_name is set once the server has accepted the statement and before it is described.
    // The code below uses it to tell a statement that the server refused from one that it holds
    // but the session cannot use.
    auto server_prepare = [&](const std::string &name, const std::string &sql, Statement &into) -> Status {
      Result r(PQprepare(conn_, name.c_str(), sql.c_str(), 0, nullptr));
      Status p = outcome(r.get(), "prepare");
      if (!p.ok()) return p;
      into.server_name = name;
      return describe(into);
    };
    const std::string name = "zq" + std::to_string(s->id);
    if (s->tr.form == Translation::Form::sql) {
      st = complete(s->tr);
      if (st.ok()) st = server_prepare(name, s->tr.sql, *s);
      // The added key is given up only when the server refused the text itself. When the prepare
      // succeeded and describing failed, the same text without the key is not tried.
      if (!st.ok() && s->tr.key_added && s->server_name.empty() && !lost_) {
        // a table without the key (or a query the key does not fit): the query as written
        if (in_tx_ && PQtransactionStatus(conn_) == PQTRANS_INERROR) undo_statement();
        // Cleared so that describe no longer expects the key as the last column. The statement
        // then has no key_col, and WHERE CURRENT OF through its cursors is refused.
        s->tr.key_added = false;
        s->tr.sql = s->tr.plain_sql;
        st = server_prepare(name, s->tr.sql, *s);
      }
      if (st.ok()) st = check_literals(s->tr);
    } else {
      // a compound: its outputs are the parts' columns in order
      for (size_t k = 0; k < s->tr.parts.size() && st.ok(); ++k) {
        const Translation::Part &part = s->tr.parts[k];
        if (!part.diagnostic.empty()) {
          const unsigned oid = part.diagnostic == "ROW_COUNT" ? 23 : 25;  // integer, text
          s->out_oids.push_back(oid);
          s->out.push_back(Desc{oid == 23 ? product_type(oid, -1) : varchar_type(QUILLON_VARCHAR, 64, "UTF8"), part.diagnostic});
          continue;
        }
        Statement one;
        st = server_prepare(name + "_" + std::to_string(k), part.sql, one);
        // The hidden key is not among the outputs, so the count compared here is the one that the
        // caller sees.
        if (st.ok() && static_cast<int>(one.out.size()) != part.outputs)
          st = fail(QUILLON_INVALID_SELECT_LIST, "Invalid select list: INTO needs one marker per item");
        s->out.insert(s->out.end(), one.out.begin(), one.out.end());
        s->out_cols.insert(s->out_cols.end(), one.out_cols.begin(), one.out_cols.end());
        s->out_oids.insert(s->out_oids.end(), one.out_oids.begin(), one.out_oids.end());
      }
    }
    if (!st.ok()) {
      // The savepoint was brought up to date before the prepare, so this rollback ends the error
      // state without touching earlier statements.
      if (in_tx_ && !lost_ && PQtransactionStatus(conn_) == PQTRANS_INERROR) {
        PQclear(PQexec(conn_, (std::string("ROLLBACK TO SAVEPOINT ") + kStatementSavepoint).c_str()));
        savepoint_ = true;
      }
      // a statement the server prepared but the session refuses goes from the server too
      if (s->tr.form == Translation::Form::sql && !s->server_name.empty() && conn_ && !lost_)
        PQclear(PQexec(conn_, ("DEALLOCATE " + server_name(s->server_name)).c_str()));
      return st;
    }
    // Marks the savepoint as behind, so the next exchange or ensure_transaction moves it.
    if (in_tx_) savepoint_ = false;
  }
  st = describe_side(s->in, param, s->own_in);
  if (st.ok()) st = describe_side(s->out, select, s->own_out);
  if (!st.ok()) return st;
  // Remembers by address which statement an SQLDA describes. allocate_data looks it up, and
  // release_statements removes the entry so that the address does not lead to a statement that is
  // gone.
  if (param && *param) described_by_[*param] = s->id;
  if (select && *select) described_by_[*select] = s->id;
  *id = s->id;
  statements_[s->id] = std::move(s);
  return ok();
}

// Fills the arrays that libpq needs from the caller's SQLDA. values points into texts, so the
// caller must keep texts alive and unchanged until the statement was sent. A parameter goes as
// text unless its entry in formats is set to 1.
Status Session::bind(const Statement &s, quillon_sqlda2 *param, std::vector<std::string> &texts,
                     std::vector<const char *> &values, std::vector<int> &lengths, std::vector<int> &formats,
                     const std::string &key) {
  // the caller's markers that the server takes (not RETURNING DBKEY's), then the key of
  // WHERE CURRENT OF
  const size_t n = s.in_oids.size();
  const size_t total = n + (key.empty() ? 0 : 1);
  // The arrays get their full size at once: growing texts later could move the strings and leave
  // the pointers in values behind.
  texts.assign(total, {});
  values.assign(total, nullptr);
  lengths.assign(total, 0);
  formats.assign(total, 0);
  if (!key.empty()) {
    texts[n] = key;
    values[n] = texts[n].c_str();
    lengths[n] = static_cast<int>(key.size());
  }
  if (n == 0) return ok();
  if (!sqlda_valid(param)) return fail(QUILLON_INVALID_SQLDA, "Invalid SQLDA structure: the statement has parameters");
  // The smaller of the entries allocated and the entries in use is what may be read.
  if (static_cast<size_t>(std::min(param->SQLN, param->SQLD)) < n)
    return fail(QUILLON_INVALID_SQLDA, "Invalid SQLDA structure: fewer entries than parameters");
  for (size_t k = 0; k < n; ++k) {
    bool null = false;
    const bool key_marker = k < s.tr.key_markers.size() && s.tr.key_markers[k];
    // numbers and date-times in the server's binary form where it says the same
    if (!key_marker && parameter_binary(param->SQLVAR[k], s.in_oids[k], texts[k])) {
      values[k] = texts[k].data();
      lengths[k] = static_cast<int>(texts[k].size());
      formats[k] = 1;
      continue;
    }
    Status st = parameter_text(param->SQLVAR[k], texts[k], null, key_marker);
    if (!st.ok()) return st;
    // values[k] is still null from the assign above, and libpq sends a null pointer as SQL NULL.
    if (null) continue;
    if (foreign_charset(s.in[k].type)) {
      std::string utf8;
      st = server_text(texts[k], s.in[k].type.charset, true, utf8);
      if (!st.ok()) return st;
      texts[k] = std::move(utf8);
    } else if (s.in_oids[k] != 17 && !key_marker && texts[k].find('\xED') != std::string::npos) {
      // a character beyond U+FFFF that comes as two surrogates (CESU-8) is one character
      // to the server, as to the embedded engine
      texts[k] = join_surrogate_pairs(texts[k]);
    }
    values[k] = texts[k].data();
    lengths[k] = static_cast<int>(texts[k].size());
    // libpq ignores the length of a text parameter and stops at the first zero octet. In binary
    // format the length counts, so zero octets in the value are kept.
    if (s.in_oids[k] == 17) formats[k] = 1;  // bytea: the octets as they are
  }
  return ok();
}

// Moves one row of a result into the SQLDA entries that begin at number at. A compound statement
// calls it once for each part with a different start, while a single query uses 0.
Status Session::store_row(const pg_result *r, int row, const Statement &s, size_t at, size_t count,
                          quillon_sqlda2 *select, bool binary) {
  if (count == 0) return ok();
  if (!sqlda_valid(select)) return fail(QUILLON_INVALID_SQLDA, "Invalid SQLDA structure: no select area");
  const size_t entries = std::min<size_t>(static_cast<size_t>(select->SQLN), static_cast<size_t>(select->SQLD));
  // Whether a column needs its text translated is worked out at the statement's first row and
  // kept, because the test compares strings and would be repeated for every value.
  if (s.out_foreign.size() != s.out.size()) {
    s.out_foreign.resize(s.out.size());
    for (size_t e = 0; e < s.out.size(); ++e) s.out_foreign[e] = foreign_charset(s.out[e].type);
  }
  // Outputs beyond the entries of the SQLDA are left out without an error.
  for (size_t k = 0; k < count && at + k < entries; ++k) {
    const size_t e = at + k;
    const int col = s.out_cols[e];
    Value v;
    // For a null column v keeps its initial state, and store_value below is given that.
    if (!PQgetisnull(r, row, col)) {
      const char *data = PQgetvalue(r, row, col);
      const int length = PQgetlength(r, row, col);
      Status st = binary ? read_binary_value(data, length, s.out_oids[e], s.out[e].type, v)
                         : read_value(data, length, s.out_oids[e], s.out[e].type, v, row_scratch_);
      if (!st.ok()) return st;
      if (v.kind == Value::text && s.out_foreign[e]) {
        st = server_text(std::string_view(v.p, v.n), s.out[e].type.charset, false, row_translated_);
        if (!st.ok()) return st;
        // v now points into a buffer that the next translated column overwrites, so the value must
        // be stored before the loop goes on.
        v.p = row_translated_.data();
        v.n = row_translated_.size();
      }
      // store_fast says whether it has stored the value. When it has not, store_value does the
      // work and reports what is wrong.
      if (store_fast(v, s.out[e].type, select->SQLVAR[e])) continue;
    }
    Status st = store_value(v, s.out[e].type, select->SQLVAR[e]);
    if (!st.ok()) return st;
  }
  return ok();
}

// Executes a statement, prepared or given as text, and returns its rows in one of two ways: as a
// whole to the caller that passes rows, or the first row into select. Once the statement was sent,
// a failure of it or of the catalogue work that belongs to it is undone back to the statement
// savepoint. The transaction itself stays open.
Status Session::run(Statement &s, quillon_sqlda2 *param, quillon_sqlda2 *select, Result *rows) {
  Status st = check_live(true);
  // the statement savepoint's move goes in the statement's exchange
  if (st.ok() && !in_tx_) st = begin(declared_);
  if (!st.ok()) return st;
  std::string key;
  Cursor *of = nullptr;
  if (!s.tr.current_of.empty()) {
    // The cursor must be on a row before anything is sent. Its key becomes the last parameter,
    // after those of the caller.
    st = current_key(s.tr.current_of, s.tr.current_table, &of, key);
    if (!st.ok()) return st;
  }
  std::vector<std::string> texts;
  std::vector<const char *> values;
  std::vector<int> lengths, formats;
  st = bind(s, param, texts, values, lengths, formats, key);
  if (st.ok() && s.server_name.empty()) st = check_literals(s.tr);  // prepared ones were checked at prepare
  if (!st.ok()) return st;
  Query q;
  // A statement with a name on the server is run by that name, and one from execute_immediate by
  // its text. In the second case q.types stays null and the server infers the types.
  q.prepared = !s.server_name.empty();
  q.text = q.prepared ? s.server_name.c_str() : s.tr.sql.c_str();
  q.n = static_cast<int>(values.size());
  q.values = values.data();
  q.lengths = lengths.data();
  q.formats = formats.data();
  Result r = exchange(q);
  st = outcome(r.get(), "a statement");
  if (!st.ok()) {
    undo_statement();
    return st;
  }
  // the declared types of new columns, in the same transaction as the table; the rows of
  // tables that are gone leave with them
  if (!s.tr.defined_columns.empty()) st = record_columns(s.tr);
  else if (catalogue_ && s.tr.sql.rfind("DROP TABLE", 0) == 0)
    st = simple("DELETE FROM zel$engine_columns c WHERE NOT EXISTS (SELECT 1 FROM pg_class p WHERE p.oid = c.relation_oid)");
  if (!st.ok()) {
    undo_statement();
    return st;
  }
  // The statement is now part of the transaction, and the savepoint lies before it. The next
  // exchange moves it forward.
  savepoint_ = false;
  // The text is empty for a command that counts no rows, and the count is then 0.
  const char *affected = PQcmdTuples(r.get());
  errd_[2] = affected && *affected ? std::atoi(affected) : 0;
  // the row deleted through the cursor is no longer its current row
  if (of && s.tr.sql.rfind("DELETE", 0) == 0) of->on_row = false;
  if (s.tr.returning_key) {
    // The key is handed back when exactly one row came with a key in it. Otherwise the call
    // succeeds and the caller's entries are left as they were.
    if (s.in.empty() || PQntuples(r.get()) != 1 || PQgetisnull(r.get(), 0, 0)) return ok();
    const int64_t inserted = std::strtoll(PQgetvalue(r.get(), 0, 0), nullptr, 10);
    // describe put the entry for the key after those of the markers that the server takes, so it
    // is the last one. The same key also goes to the first select entry when there is a select
    // area.
    const size_t last = s.in.size() - 1;
    if (param && sqlda_valid(param) && static_cast<size_t>(param->SQLN) > last) st = store_key(inserted, param->SQLVAR[last]);
    if (st.ok() && select && sqlda_valid(select) && select->SQLN > 0) st = store_key(inserted, select->SQLVAR[0]);
    return st;
  }
  if (rows) {
    *rows = std::move(r);
    return ok();
  }
  if (PQresultStatus(r.get()) == PGRES_TUPLES_OK && !s.out.empty()) {
    // a singleton select: its first row, into the select area when there is one
    if (PQntuples(r.get()) == 0) return fail(QUILLON_END_OF_DATA, "no row");
    errd_[2] = 1;
    return select ? store_row(r.get(), 0, s, 0, s.out.size(), select) : ok();
  }
  return ok();
}

// Runs the parts of a compound statement one after the other, and at counts the output entries
// filled so far. The savepoint is brought up to date once at the start, because the parts are
// executed directly and not through exchange.
Status Session::run_compound(Statement &s, quillon_sqlda2 *select) {
  Status st = check_live(true);
  if (st.ok()) st = ensure_transaction();
  if (!st.ok()) return st;
  if (!sqlda_valid(select)) return fail(QUILLON_INVALID_SQLDA, "Invalid SQLDA structure: no select area");
  size_t at = 0;
  for (size_t k = 0; k < s.tr.parts.size(); ++k) {
    const Translation::Part &part = s.tr.parts[k];
    if (!part.diagnostic.empty()) {
      if (at < static_cast<size_t>(std::min(select->SQLN, select->SQLD))) {
        // ROW_COUNT gives what errd_[2] holds at this moment. No part of the compound changes it,
        // so it is the count from before the call.
        std::string text = part.diagnostic == "ROW_COUNT" ? std::to_string(errd_[2]) : info(2);
        Value v;
        v.kind = Value::text;
        v.p = text.data();
        v.n = text.size();
        st = store_value(v, s.out[at].type, select->SQLVAR[at]);
        if (!st.ok()) return st;
      }
      // Counted even when the SQLDA had no entry left for the value, so that the outputs after it
      // keep their places.
      ++at;
      continue;
    }
    // The same name that prepare built: part 2 of statement 7 is "zq7_2". Parts that give a
    // diagnostic use up a number too but have nothing prepared.
    const std::string name = "zq" + std::to_string(s.id) + "_" + std::to_string(k);
    Result r(PQexecPrepared(conn_, name.c_str(), 0, nullptr, nullptr, nullptr, 0));
    st = outcome(r.get(), "a compound statement");
    if (!st.ok()) return st;
    savepoint_ = false;
    if (PQntuples(r.get()) == 0) return fail(QUILLON_END_OF_DATA, "no row");
    st = store_row(r.get(), 0, s, at, static_cast<size_t>(part.outputs), select);
    if (!st.ok()) return st;
    at += static_cast<size_t>(part.outputs);
  }
  return ok();
}

// Sends each form of statement to the method that runs it. A control statement goes first because
// it works without a connection, while the others test for one themselves.
Status Session::execute(int id, quillon_sqlda2 *param, quillon_sqlda2 *select) {
  Statement *s = statement(id);
  if (!s) return fail(QUILLON_INVALID_STATEMENT, "Invalid statement id.");
  if (s->tr.form == Translation::Form::control) return run_control(s->tr);
  if (s->tr.form == Translation::Form::compound) return run_compound(*s, select);
  if (s->tr.form == Translation::Form::list) {
    if (!s->tr.list_insert) return fail(QUILLON_INVALID_STATEMENT, "a list query is read through a list cursor");
    return insert_segment(*s, param);
  }
  return run(*s, param, select, nullptr);
}

// Releases each id that is held and goes on past one that is not. The first unknown id decides the
// status returned, so an id given twice is released and then reported as unknown.
Status Session::release_statements(int count, const int *ids) {
  if (count < 0 || (count > 0 && !ids)) return fail(QUILLON_INVALID_PARAMETER, "Invalid routine parameter.");
  Status result = ok();
  for (int k = 0; k < count; ++k) {
    auto it = statements_.find(ids[k]);
    if (it == statements_.end()) {
      if (result.ok()) result = fail(QUILLON_UNKNOWN_STATEMENT, "statement id " + std::to_string(ids[k]) + " is not held");
      continue;
    }
    // The cursors go before the statement: close_open looks the statement up by its id to clear
    // its cursor name. erase returns the next element, so the loop steps forward only when nothing
    // was removed.
    for (auto c = cursors_.begin(); c != cursors_.end();) {
      if (c->second->stmt_id == ids[k]) {
        close_open(*c->second);
        c = cursors_.erase(c);
      } else {
        ++c;
      }
    }
    for (auto d = data_.begin(); d != data_.end();) {
      if (d->second.stmt_id == ids[k]) d = data_.erase(d);
      else ++d;
    }
    for (auto d = described_by_.begin(); d != described_by_.end();) {
      if (d->second == ids[k]) d = described_by_.erase(d);
      else ++d;
    }
    // the server's prepared statements go with it (DEALLOCATE is not transactional and
    // cannot fail on a name the session prepared)
    Statement &s = *it->second;
    if (conn_ && !lost_ && !s.server_name.empty()) {
      std::string sql = "DEALLOCATE " + server_name(s.server_name);
      if (s.tr.form == Translation::Form::compound) {
        sql.clear();
        for (size_t p = 0; p < s.tr.parts.size(); ++p)
          if (s.tr.parts[p].diagnostic.empty())
            sql += "DEALLOCATE " + server_name(s.server_name + "_" + std::to_string(p)) + ";";
      }
      if (!sql.empty()) PQclear(PQexec(conn_, sql.c_str()));
    }
    statements_.erase(it);
  }
  return result;
}

// Records a cursor in the session and sends nothing; the server learns of it at open_cursor. A
// name has 1 to 39 characters and must be unused. A cursor can be opened and closed repeatedly
// until its statement is released.
Status Session::declare_cursor(std::string_view name, int id, int kind, int mode) {
  if (name.empty() || name.size() > 39) return fail(QUILLON_INVALID_CURSOR, "Invalid cursor name.");
  if (kind != QUILLON_CURSOR_TABLE && kind != QUILLON_CURSOR_LIST)
    return fail(QUILLON_INVALID_PARAMETER, "Invalid routine parameter: cursor kind");
  Statement *s = statement(id);
  if (!s) return fail(QUILLON_INVALID_STATEMENT, "Invalid statement id.");
  if (cursor(name)) return fail(QUILLON_DUPLICATE_CURSOR, "Duplicate cursor name.");
  if (kind == QUILLON_CURSOR_LIST) {
    if (s->tr.form != Translation::Form::list || s->tr.list_insert)
      return fail(QUILLON_INVALID_SELECT_LIST, "Invalid select list: a list cursor needs SELECT <list column> WHERE CURRENT OF");
    if (mode != QUILLON_LIST_READ && mode != QUILLON_LIST_WRITE)
      return fail(QUILLON_INVALID_PARAMETER, "Invalid routine parameter: list cursor mode " + std::to_string(mode));
  } else if (s->tr.form != Translation::Form::sql || s->out.empty()) {
    return fail(QUILLON_INVALID_STATEMENT, "a cursor needs a query");
  }
  auto c = std::make_unique<Cursor>();
  c->name = std::string(name);
  c->stmt_id = id;
  c->kind = kind;
  c->mode = mode;
  cursors_[c->name] = std::move(c);
  return ok();
}

// Declares the cursor first when the name is new; otherwise id is not used and the cursor keeps
// the statement it was declared on. A list cursor goes to open_list, and a table cursor is
// declared on the server with its first batch of rows.
Status Session::open_cursor(std::string_view name, int id, quillon_sqlda2 *param) {
  Cursor *c = cursor(name);
  if (!c) {
    Status st = declare_cursor(name, id, QUILLON_CURSOR_TABLE, 0);
    if (!st.ok()) return st;
    c = cursor(name);
  }
  Statement *s = statement(c->stmt_id);
  if (!s) return fail(QUILLON_INVALID_STATEMENT, "Invalid statement id.");
  if (c->open) return fail(QUILLON_CURSOR_ACTIVE, "the cursor is already open");
  Status st = check_live(true);
  if (st.ok() && c->kind == QUILLON_CURSOR_LIST) return open_list(*c, *s);
  // the statement savepoint's move goes in the exchange of the DECLARE
  if (st.ok() && !in_tx_) st = begin(declared_);
  if (!st.ok()) return st;
  std::vector<std::string> texts;
  std::vector<const char *> values;
  std::vector<int> lengths, formats;
  st = bind(*s, param, texts, values, lengths, formats, {});
  if (!st.ok()) return st;
  // The setting at the time of opening decides. ON ROLLBACK does not ask for WITH HOLD, which
  // would not survive the rollback; end_transaction reads the remaining rows instead.
  const bool with_hold = hold_ == "ALL" || hold_ == "ON COMMIT";
  // A new name for each opening, such as zc1 and then zc2, so a reopened cursor cannot meet a
  // server cursor of an earlier opening.
  const std::string server = "zc" + std::to_string(next_server_cursor_++);
  const std::string sql =
      "DECLARE " + server + " NO SCROLL CURSOR " + (with_hold ? "WITH HOLD " : "") + "FOR " + s->tr.sql;
  // DECLARE takes the query as text and not the prepared statement, so the types that the server
  // gave the markers at prepare are sent along. Without them it would infer them anew, and binary
  // values could be read as another type.
  std::vector<unsigned> types(s->in_oids.begin(), s->in_oids.end());
  static_assert(sizeof(unsigned) == sizeof(Oid));
  Query declare;
  declare.text = sql.c_str();
  declare.n = static_cast<int>(values.size());
  declare.types = reinterpret_cast<const Oid *>(types.data());
  declare.values = values.data();
  declare.lengths = lengths.data();
  declare.formats = formats.data();
  // the first batch in the same exchange
  const std::string first = "FETCH FORWARD " + std::to_string(fetch_default_) + " FROM " + server;
  Query fetch;
  fetch.text = first.c_str();
  // The batch must be read the way it was asked for: c->binary is set from the same flag below,
  // and read_batch uses that for the later ones.
  fetch.result_format = s->binary_rows ? 1 : 0;
  Result rows;
  // At most four commands in one round trip: the two that move the savepoint, the DECLARE and the
  // FETCH. The server does not run the FETCH when the DECLARE failed.
  Result r = exchange(declare, &fetch, &rows);
  st = outcome(r.get(), "open");
  if (!st.ok()) {
    undo_statement();
    return st;
  }
  savepoint_ = false;
  c->open = true;
  c->server = server;
  c->with_hold = with_hold;
  c->this_tx = true;
  c->at_end = false;
  c->batches.clear();
  c->binary = s->binary_rows;
  c->next = 0;
  c->fetched = 0;
  // Opening does not position the cursor. Until the first fetch there is no current row, and WHERE
  // CURRENT OF is refused.
  c->on_row = false;
  c->key.clear();
  s->cursor = c->name;
  errd_[2] = 0;
  st = take_batch(*c, std::move(rows), fetch_default_);
  if (!st.ok()) return st;
  // An empty result is reported at once, but the cursor is open all the same and has to be closed.
  return c->batches.empty() ? fail(QUILLON_END_OF_DATA, "the result is empty") : ok();
}

// Finds the key of the row on which a cursor stands, for WHERE CURRENT OF. The cursor must read
// the key, be on a row and, when both table names are known, read the same table that the
// statement changes.
Status Session::current_key(const std::string &name, const std::string &table, Cursor **of, std::string &key) {
  Cursor *c = cursor(name);
  if (!c) return fail(QUILLON_INVALID_CURSOR, "Invalid cursor name: " + name);
  Statement *s = statement(c->stmt_id);
  if (!s || s->key_col < 0)
    return fail(QUILLON_NOT_SUPPORTED_REQUEST, "cursor " + name +
                                                   " reads no database key: WHERE CURRENT OF needs a cursor on a query "
                                                   "of one table that the engine created on the server");
  // a key addresses a row of the table it was read from only
  if (!s->tr.key_table.empty() && !table.empty() && s->tr.key_table != table)
    return fail(QUILLON_INVALID_CURSOR, "cursor " + name + " reads the rows of " + s->tr.key_table + ", not of " + table);
  if (!c->open || !c->on_row || c->key.empty()) return fail(QUILLON_NO_CURRENT_ROW, "cursor " + name + " is not positioned on a row");
  *of = c;
  key = c->key;
  return ok();
}

// Takes back the statement that failed and clears the server's error state. ROLLBACK TO keeps the
// savepoint itself, which now stands at the present point, so savepoint_ becomes true. With the
// connection lost or without a transaction there is nothing to undo.
void Session::undo_statement() {
  if (lost_ || !in_tx_) return;
  PQclear(PQexec(conn_, (std::string("ROLLBACK TO SAVEPOINT ") + kStatementSavepoint).c_str()));
  savepoint_ = true;
}

// Asks the server for the next n rows, or for the rest when n is 0 or less, and puts them behind
// the batches already held. It succeeds without a query when the end was seen or the cursor is no
// longer on the server.
Status Session::read_batch(Cursor &c, int n) {
  if (c.at_end || c.server.empty()) return ok();
  // the statement savepoint moves past the statements that succeeded in the same
  // exchange; a fetch changes nothing that a rollback to it would undo, so it stays
  const std::string sql = (n > 0 ? "FETCH FORWARD " + std::to_string(n) : std::string("FETCH ALL")) + " FROM " + c.server;
  Query q;
  q.text = sql.c_str();
  q.result_format = c.binary ? 1 : 0;
  return take_batch(c, exchange(q), n);
}

Status Session::take_batch(Cursor &c, Result r, int n) {
  Status st = outcome(r.get(), "fetch");
  if (!st.ok()) {
    // After a loss, connection_error has already closed the cursors.
    if (lost_) return st;
    // the server's cursor failed with the fetch: it is closed, the transaction goes on
    undo_statement();
    close_open(c);
    return st;
  }
  const int got = PQntuples(r.get());
  // Fewer rows than asked for means that the end was reached. 1200 rows of 5000 save a further
  // request, while exactly 5000 cost one more, which comes back empty.
  if (n <= 0 || got < n) c.at_end = true;
  // An empty batch is not kept, so an empty list of batches means that there is no row at hand.
  if (got > 0) c.batches.push_back(std::move(r));
  return ok();
}

// Moves to the next row or list segment and stores it. Rows come from the batches in memory, and
// the server is asked for more when they are used up. That is how a held cursor goes on after its
// transaction has ended.
Status Session::fetch(std::string_view name, quillon_sqlda2 *select) {
  Status st = check_live(false);
  if (!st.ok()) return st;
  Cursor *c = cursor(name);
  if (!c) return fail(QUILLON_INVALID_CURSOR, "Invalid cursor name.");
  if (!c->open) return fail(QUILLON_CURSOR_NOT_OPEN, "the cursor is not open");
  Statement *s = statement(c->stmt_id);
  if (!s) return fail(QUILLON_INVALID_STATEMENT, "Invalid statement id.");
  if (select && !sqlda_valid(select)) return fail(QUILLON_INVALID_SQLDA, "Invalid SQLDA structure.");
  if (c->kind == QUILLON_CURSOR_LIST) {
    if (c->mode != QUILLON_LIST_READ) return fail(QUILLON_INVALID_CURSOR, "the list cursor is open for writing");
    if (c->next_segment >= c->segments.size()) return fail(QUILLON_END_OF_DATA, "end of the list");
    const std::string &seg = c->segments[c->next_segment++];
    // Holds the full length of the segment, set before it is stored, so it does not depend on the
    // room in the caller's entry.
    errd_[1] = static_cast<int32_t>(seg.size());
    return store_segment(seg, select);
  }
  // next is a row number within the first batch. A batch whose rows have been used is freed, and
  // counting starts again at 0 in the following one.
  while (!c->batches.empty() && c->next >= PQntuples(c->batches.front().get())) {
    c->batches.pop_front();
    c->next = 0;
  }
  if (c->batches.empty()) {
    st = read_batch(*c, fetch_default_);
    if (!st.ok()) return st;
    if (c->batches.empty()) {
      c->on_row = false;
      return fail(QUILLON_END_OF_DATA, "no more rows");
    }
  }
  const pg_result *batch = c->batches.front().get();
  c->on_row = true;
  // The old key is removed first, so a row without a key leaves none behind and current_key
  // refuses it instead of using that of the row before.
  c->key.clear();
  if (s->key_col >= 0 && !PQgetisnull(batch, c->next, s->key_col)) {
    const char *key = PQgetvalue(batch, c->next, s->key_col);
    if (c->binary) {
      Value v;
      static const ColumnType key_type = dbkey_type();
      st = read_binary_value(key, PQgetlength(batch, c->next, s->key_col), PQftype(batch, s->key_col), key_type, v);
      if (!st.ok()) return st;
      // The key is kept as decimal text whichever format the row came in, because bind and
      // complete_list send it as a text parameter.
      c->key = std::to_string(v.i);
    } else {
      c->key = key;
    }
  }
  // Without a select area the row is passed over, but the cursor stands on it and WHERE CURRENT OF
  // can use it.
  if (select) {
    st = store_row(batch, c->next, *s, 0, s->out.size(), select, c->binary);
    if (!st.ok()) return st;
  }
  // The row counts as read only once it was stored. After a store that failed, the next fetch
  // gives the same row again.
  ++c->next;
  ++c->fetched;
  errd_[2] = static_cast<int32_t>(c->fetched);
  return ok();
}

// Reads rows ahead into memory and delivers none, so fetch can then work without the server. A
// list cursor needs nothing, because open_list read its segments. A count that is not positive
// means the default batch.
Status Session::fetch_many(std::string_view name, int count) {
  Status st = check_live(false);
  if (!st.ok()) return st;
  Cursor *c = cursor(name);
  if (!c) return fail(QUILLON_INVALID_CURSOR, "Invalid cursor name.");
  if (!c->open) return fail(QUILLON_CURSOR_NOT_OPEN, "the cursor is not open");
  if (c->kind == QUILLON_CURSOR_LIST) return ok();
  if (count <= 0) count = fetch_default_;
  // rows already at hand count towards the batch
  int64_t have = -c->next;
  for (const Result &b : c->batches) have += PQntuples(b.get());
  if (have >= count) return ok();
  return read_batch(*c, static_cast<int>(count - have));
}

Status Session::close_cursor(std::string_view name) {
  Cursor *c = cursor(name);
  if (!c) return fail(QUILLON_INVALID_CURSOR, "Invalid cursor name.");
  if (!c->open) return fail(QUILLON_CURSOR_NOT_OPEN, "the cursor is not open");
  Status st = ok();
  // A list open for writing is attached to its row only here. The cursor is closed even when that
  // fails, and the failure is returned.
  if (c->kind == QUILLON_CURSOR_LIST && c->mode == QUILLON_LIST_WRITE) st = complete_list(*c);
  close_open(*c);
  return st;
}

// Returns a cursor to the state of declared but not open, on the server and in the session. The
// name, statement, kind and mode are kept, so it can be opened again. It may be called for a
// cursor that is not open, and sends nothing when there is no server cursor or the connection was
// lost.
void Session::close_open(Cursor &c) {
  if (!c.server.empty() && conn_ && !lost_) {
    // CLOSE of a cursor the session declared cannot fail; in a transaction it is kept
    // out of the statement savepoint's way
    PQclear(PQexec(conn_, ("CLOSE " + c.server).c_str()));
    // Covers a server cursor that is already gone. When the first FETCH fails, take_batch rolls
    // back to a point before the DECLARE, and the CLOSE then puts the transaction in error until
    // it is rolled back again.
    if (in_tx_ && PQtransactionStatus(conn_) == PQTRANS_INERROR) undo_statement();
  }
  c.server.clear();
  if (c.open) {
    if (Statement *s = statement(c.stmt_id))
      if (s->cursor == c.name) s->cursor.clear();
  }
  c.open = false;
  c.batches.clear();
  c.next = 0;
  c.fetched = 0;
  c.at_end = false;
  c.on_row = false;
  c.key.clear();
  c.segments.clear();
  c.next_segment = 0;
}

// ---- lists (session.h) ----

namespace {

// The entry of a segment, as the embedded engine describes it.
ColumnType segment_type() {
  ColumnType t;
  t.sqltype = QUILLON_VARBYTE;
  t.sqllen = 32000;
  t.octet = 32004;
  return t;
}

// A bigint of the server's binary form.
int64_t binary_bigint(const pg_result *r, int row, int col) {
  // The query must have asked for binary results, and the caller must have ruled out null: neither
  // is tested here.
  static const ColumnType type = dbkey_type();
  Value v;
  read_binary_value(PQgetvalue(r, row, col), PQgetlength(r, row, col), PQftype(r, col), type, v);
  return v.i;
}

}  // namespace

// Describes a statement on a list without preparing anything on the server. An insert has a
// segment as its one parameter. A query has a segment as its one output, and the cursor it names
// must already be declared on a table with the key. That cursor need not be open yet.
Status Session::describe_list(Statement &s) {
  if (s.tr.list_insert) {
    s.in.push_back(Desc{segment_type(), {}});
    return ok();
  }
  Cursor *p = cursor(s.tr.list_cursor);
  if (!p) return fail(QUILLON_INVALID_CURSOR, "Invalid cursor name: " + s.tr.list_cursor);
  const Statement *ps = statement(p->stmt_id);
  if (!ps || ps->key_col < 0 || ps->tr.key_table.empty())
    return fail(QUILLON_NOT_SUPPORTED_REQUEST, "cursor " + s.tr.list_cursor +
                                                   " reads no database key: a list is reached through a cursor on a "
                                                   "query of one table that the engine created on the server");
  // Only the catalogue knows that a column is a list, because on the server it holds just the
  // list's number. Without the catalogue the column is refused.
  bool list = false;
  if (catalogue_) {
    const char *values[] = {ps->tr.key_table.c_str(), s.tr.list_column.c_str()};
    Result r(PQexecParams(conn_,
                          "SELECT c.sqltype FROM zel$engine_columns c JOIN pg_attribute a ON a.attrelid = c.relation_oid "
                          "AND a.attnum = c.attnum WHERE c.relation_oid = to_regclass($1) AND a.attname = $2",
                          2, nullptr, values, nullptr, nullptr, 0));
    Status st = outcome(r.get(), "describe");
    if (!st.ok()) {
      undo_statement();
      return st;
    }
    if (PQntuples(r.get()) == 1) {
      const int type = std::atoi(PQgetvalue(r.get(), 0, 0));
      list = type == SQLDA_SEGSTRING || type == QUILLON_LIST_VARBYTE;
    }
  }
  if (!list)
    return fail(QUILLON_NOT_SUPPORTED_REQUEST, "SELECT " + product_name(s.tr.list_column) +
                                                   " WHERE CURRENT OF reads a list column only on a PostgreSQL server");
  // open_list builds its query with this table name, so a list cursor depends on this step having
  // succeeded.
  s.list_table = ps->tr.key_table;
  s.out.push_back(Desc{segment_type(), product_name(s.tr.list_column)});
  return ok();
}

// Opens the list in the current row of the parent cursor. Reading brings all the segments into
// memory. Writing takes a new list number and leaves the row alone until complete_list, so the old
// list stays in place until then.
Status Session::open_list(Cursor &c, Statement &s) {
  Cursor *p = cursor(s.tr.list_cursor);
  if (!p) return fail(QUILLON_INVALID_CURSOR, "Invalid cursor name: " + s.tr.list_cursor);
  if (!p->open || !p->on_row || p->key.empty())
    return fail(QUILLON_NO_CURRENT_ROW, "cursor " + s.tr.list_cursor + " is not positioned on a row");
  Status st = in_tx_ ? ok() : begin(declared_);
  if (!st.ok()) return st;
  const bool read = c.mode == QUILLON_LIST_READ;
  const std::string column = server_name(s.tr.list_column), &table = s.list_table;
  // the list the row has (and, read, its segments in order; written, the new list's id)
  const std::string sql =
      read ? "SELECT t." + column + ", s.zel$segment FROM " + table + " t LEFT JOIN zel$list_segments s ON s.zel$list_id = t." +
                 column + " WHERE t." + kKeyColumn + " = $1 ORDER BY s.zel$segment_number"
           : "SELECT t." + column + ", nextval('zel$list_ids') FROM " + table + " t WHERE t." + kKeyColumn + " = $1";
  const char *values[] = {p->key.c_str()};
  Query q;
  q.text = sql.c_str();
  q.n = 1;
  q.values = values;
  // Binary results give the octets of a segment as they are. In text form they would come escaped.
  q.result_format = 1;
  Result r = exchange(q);
  st = outcome(r.get(), "open");
  if (!st.ok()) {
    undo_statement();
    return st;
  }
  const int rows = PQntuples(r.get());
  // The LEFT JOIN gives a row even for a list that is null or has no segments, so no rows at all
  // can only mean that the parent row is gone.
  if (rows == 0) return fail(QUILLON_NO_CURRENT_ROW, "the parent row no longer exists");
  c.segments.clear();
  c.next_segment = 0;
  c.written = c.longest = c.total = 0;
  // 0 stands for a row without a list. The sequence starts at 1, so no list has that number.
  c.old_list_id = PQgetisnull(r.get(), 0, 0) ? 0 : binary_bigint(r.get(), 0, 0);
  if (read) {
    c.list_id = c.old_list_id;
    for (int row = 0; row < rows; ++row) {
      // A null segment is the LEFT JOIN's filler for a list without segments, not an empty
      // segment, which has length 0 and is kept.
      if (PQgetisnull(r.get(), row, 1)) continue;
      const int n = PQgetlength(r.get(), row, 1);
      c.segments.emplace_back(PQgetvalue(r.get(), row, 1), static_cast<size_t>(n));
      c.longest = std::max<int64_t>(c.longest, n);
      c.total += n;
    }
  } else {
    c.list_id = binary_bigint(r.get(), 0, 1);
  }
  // For the list as opened: the longest segment, the number of segments, and the total length in
  // two halves. A total of 5000000000 gives 705032704 in errd_[4] and 1 in errd_[5]. A list opened
  // for writing gives zeros.
  errd_[1] = static_cast<int32_t>(c.longest);
  errd_[3] = static_cast<int32_t>(c.segments.size());
  errd_[4] = static_cast<int32_t>(c.total & 0xffffffff);
  errd_[5] = static_cast<int32_t>(c.total >> 32);
  // The table, the column and the key of the row are copied, because the parent cursor may have
  // moved on or been closed when complete_list needs them.
  c.list_table = table;
  c.list_column = column;
  c.parent_key = p->key;
  c.open = true;
  return ok();
}

// Adds one segment to a list that is open for writing. The row still refers to its old list, so
// the segments are not reached through it until the cursor is closed or the transaction commits.
Status Session::insert_segment(Statement &s, quillon_sqlda2 *param) {
  Cursor *c = cursor(s.tr.list_cursor);
  if (!c) return fail(QUILLON_INVALID_CURSOR, "Invalid cursor name: " + s.tr.list_cursor);
  if (c->kind != QUILLON_CURSOR_LIST || c->mode != QUILLON_LIST_WRITE || !c->open)
    return fail(QUILLON_INVALID_CURSOR, "cursor " + c->name + " is not a list cursor open for writing");
  std::string bytes;
  Status st = segment_bytes(param, bytes);
  if (st.ok()) st = check_live(true);
  if (!st.ok()) return st;
  // the list's id, the segment's number and its octets, in the server's binary forms
  char id[8], number[4];
  const uint64_t list_id = static_cast<uint64_t>(c->list_id);
  // Segments are numbered from 1. written grows only after the insert succeeded, so a failed
  // segment's number is used again and leaves no gap.
  const uint32_t n = static_cast<uint32_t>(c->written + 1);
  // The server's binary integers have the highest octet first. List number 258 becomes six zero
  // octets, then 1 and 2; segment number 1 becomes 0, 0, 0, 1.
  for (int k = 0; k < 8; ++k) id[k] = static_cast<char>(list_id >> (56 - 8 * k));
  for (int k = 0; k < 4; ++k) number[k] = static_cast<char>(n >> (24 - 8 * k));
  // The types bigint, integer and bytea, in the order of the three parameters. They are stated
  // because binary values must match the type with which the server reads them.
  static const Oid types[] = {20, 23, 17};
  const char *values[] = {id, number, bytes.data()};
  const int lengths[] = {8, 4, static_cast<int>(bytes.size())}, formats[] = {1, 1, 1};
  Query q;
  q.text = "INSERT INTO zel$list_segments (zel$list_id, zel$segment_number, zel$segment) VALUES ($1, $2, $3)";
  q.n = 3;
  q.types = types;
  q.values = values;
  q.lengths = lengths;
  q.formats = formats;
  Result r = exchange(q);
  st = outcome(r.get(), "a segment insert");
  if (!st.ok()) {
    undo_statement();
    return st;
  }
  savepoint_ = false;
  ++c->written;
  c->longest = std::max<int64_t>(c->longest, static_cast<int64_t>(bytes.size()));
  c->total += static_cast<int64_t>(bytes.size());
  errd_[2] = 1;
  return ok();
}

// Makes the row refer to the new list and deletes the segments of the one it replaces. A failure
// of either is rolled back, so the row keeps its old list and the segments of that list.
Status Session::complete_list(Cursor &c) {
  Status st = check_live(true);
  if (!st.ok()) return st;
  const std::string id = std::to_string(c.list_id), old = std::to_string(c.old_list_id);
  const std::string update = "UPDATE " + c.list_table + " SET " + c.list_column + " = $1 WHERE " + kKeyColumn + " = $2";
  const char *update_values[] = {id.c_str(), c.parent_key.c_str()}, *drop_values[] = {old.c_str()};
  Query set, drop;
  set.text = update.c_str();
  set.n = 2;
  set.values = update_values;
  drop.text = "DELETE FROM zel$list_segments WHERE zel$list_id = $1";
  drop.n = 1;
  drop.values = drop_values;
  // With old list 7 and new list 9 the row is set to 9 and the segments of 7 are deleted. An old
  // number of 0 means that the row had no list, and only the update is sent.
  const bool replaces = c.old_list_id > 0 && c.old_list_id != c.list_id;
  Result dropped;
  // The deletion travels in the same exchange, and the server skips it when the update failed.
  // dropped is therefore looked at only after the update's own outcome was good.
  Result r = exchange(set, replaces ? &drop : nullptr, &dropped);
  st = outcome(r.get(), "the close of a list cursor");
  if (st.ok() && replaces) st = outcome(dropped.get(), "the close of a list cursor");
  if (!st.ok()) {
    undo_statement();
    return st;
  }
  savepoint_ = false;
  return ok();
}

// Looks up the statement that the SQLDA was described for, so that the areas are recorded under it
// and release_statements finds them. An SQLDA that prepare did not describe is recorded under 0.
Status Session::allocate_data(quillon_sqlda2 *sqlda) {
  auto by = described_by_.find(sqlda);
  return allocate_areas(sqlda, by == described_by_.end() ? 0 : by->second, data_);
}

Status Session::free_data(quillon_sqlda2 *sqlda) { return free_areas(sqlda, data_); }

}  // namespace quillon::pg
