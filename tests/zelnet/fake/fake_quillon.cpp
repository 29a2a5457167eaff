// The recording fake of the Quillon calls (see fake_quillon.h).
#include "fake_quillon.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace fake {

namespace {

// Owns the memory that the fake hands to the bridge as raw pointers. Blocks are separate heap
// allocations, so growing the vector does not move them, and they live until reset(), even after
// free_data or release_statement.
struct Areas {
  std::vector<std::unique_ptr<char[]>> blocks;
};

// Both are created together by script(). Code that uses areas directly relies on script() having
// run first, which the calls below ensure by logging before they allocate.
Script* current = nullptr;
Areas* areas = nullptr;

// Takes one scripted status off its queue, so a status serves a single call. The key with the text
// is tried first: with "execute_immediate COMMIT" queued, a COMMIT uses that entry, while other
// texts go on to the plain "execute_immediate" queue. An absent or used-up queue means 0.
int next(const std::string& name, const std::string& text = {}) {
  Script& s = script();
  if (!text.empty()) {
    auto it = s.statuses.find(name + " " + text);
    if (it != s.statuses.end() && !it->second.empty()) {
      int st = it->second.front();
      it->second.pop_front();
      return st;
    }
  }
  auto it = s.statuses.find(name);
  if (it != s.statuses.end() && !it->second.empty()) {
    int st = it->second.front();
    it->second.pop_front();
    return st;
  }
  return 0;
}

// Mirrors the status into the caller's SQLCA, if one is attached, and returns it. The row count is
// written on success only, so an error or end of data leaves the previous SQLERRD[2] in place.
int answer(int status) {
  if (Script& s = script(); s.sqlca != nullptr) {
    s.sqlca->SQLCODE = status;
    if (status == 0) s.sqlca->SQLERRD[2] = s.rowCount;
  }
  return status;
}

void fill(quillon_sqlda2* da, const std::vector<Var>& vars) {
  if (da == nullptr) return;
  // SQLD receives the full number of variables even if the area is smaller. Describing 5 columns
  // into an area with SQLN = 3 fills 3 entries and leaves SQLD at 5, which lets the caller see
  // that it needs a larger area.
  da->SQLD = static_cast<int16_t>(vars.size());
  for (size_t i = 0; i < vars.size() && static_cast<int>(i) < da->SQLN; ++i) {
    quillon_sqlvar* v = &da->SQLVAR[0] + i;
    const Var& src = vars[i];
    v->SQLTYPE = src.type;
    v->SQLPRECISION = src.precision;
    v->SQLLEN = src.len;
    v->SQLOCTET_LEN = src.octet;
    v->SQLNAME_LEN = static_cast<int16_t>(src.name.size());
    std::snprintf(v->SQLNAME, sizeof v->SQLNAME, "%s", src.name.c_str());
    std::snprintf(v->SQLCHAR_SET_NAME, sizeof v->SQLCHAR_SET_NAME, "%s", src.charset.c_str());
  }
}

// Builds a zeroed descriptor of 16 header bytes and 544 bytes per entry, so n = 5 takes 2736
// bytes. At least one entry is allocated, because SQLVAR[0] is addressed even when n is 0; SQLN
// still keeps the n given.
quillon_sqlda2* ownArea(int n) {
  auto block = std::make_unique<char[]>(16 + 544 * (n < 1 ? 1 : n));
  std::memset(block.get(), 0, 16 + 544 * (n < 1 ? 1 : n));
  auto* da = reinterpret_cast<quillon_sqlda2*>(block.get());
  // Seven characters and the terminating zero make up the 8 bytes copied.
  std::memcpy(da->SQLDAID, "SQLDA2 ", 8);
  da->SQLN = static_cast<int16_t>(n);
  da->SQLDABC = 16 + 544 * n;
  areas->blocks.push_back(std::move(block));
  return da;
}

// Lets a null argument be logged; constructing a std::string from a null pointer is undefined.
std::string str(const char* s) { return s != nullptr ? s : "(null)"; }

std::string hex(const char* p, size_t n) {
  std::string out;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    // Without the cast a byte such as 0xFE could be a negative char and print as FFFFFFFE instead
    // of FE.
    std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(p[i]));
    out += b;
  }
  return out;
}

// Read position and counters of one list cursor. An open resets them, and fetches advance next by
// one segment at a time.
struct ListState {
  size_t next = 0;
  int32_t errd[6] = {};
};
std::map<std::string, ListState>* lists = nullptr;

// Creates the map on first use and the entry on first lookup; reset() deletes the whole map.
ListState& listState(const std::string& name) {
  if (lists == nullptr) lists = new std::map<std::string, ListState>;
  return (*lists)[name];
}

// Writes one scripted value into a variable by its type, inside its data area.
void store(quillon_sqlvar* v, const std::string& value) {
  if (v->SQLDATA == nullptr || v->SQLOCTET_LEN <= 0) return;
  const size_t room = static_cast<size_t>(v->SQLOCTET_LEN);
  // A null sets only the indicator and leaves the old data bytes as they were. If the variable has
  // no indicator, the null leaves no trace.
  if (value == "<null>") {
    if (v->SQLIND != nullptr) quillon_set_indicator(v, -1);
    return;
  }
  // Cleared for a real value, or a null from an earlier row would still be reported.
  if (v->SQLIND != nullptr) quillon_set_indicator(v, 0);
  switch (v->SQLTYPE) {
    case QUILLON_VARCHAR: case SQLDA_VARCHAR: case QUILLON_VARBYTE: case SQLDA_VARBYTE: {
      if (room < 4) return;
      // The first 4 octets hold the length, so a 24-octet area takes 20 bytes of text. A longer
      // value is cut, and the indicator does not show it.
      const int32_t n = static_cast<int32_t>(value.size() < room - 4 ? value.size() : room - 4);
      std::memcpy(v->SQLDATA, &n, 4);
      std::memcpy(v->SQLDATA + 4, value.data(), static_cast<size_t>(n));
      return;
    }
    case SQLDA_CHAR: case QUILLON_ASCII_STRING:
      // Fixed-length text fills its whole area: "AB" in 4 octets becomes "AB" and two blanks, with
      // no terminator. A value longer than the area is cut.
      std::memset(v->SQLDATA, ' ', room);
      std::memcpy(v->SQLDATA, value.data(), value.size() < room ? value.size() : room);
      return;
    case QUILLON_GENERALIZED_NUMBER: case QUILLON_GENERALIZED_DATE: case SQLDA_ASCIZ:
      std::snprintf(v->SQLDATA, room, "%s", value.c_str());
      return;
    case SQLDA_FLOAT:
      // The area size picks the float format; a size below 4 or from 5 to 7 is left unwritten.
      if (room == 4) {
        const float f = std::strtof(value.c_str(), nullptr);
        std::memcpy(v->SQLDATA, &f, 4);
      } else if (room >= 8) {
        const double d = std::strtod(value.c_str(), nullptr);
        std::memcpy(v->SQLDATA, &d, 8);
      }
      return;
    // Other types are stored as a plain integer, without applying a scale. Copying the first room
    // bytes keeps the low-order part on a little-endian machine, so 65537 in a 2-octet area reads
    // back as 1. Text that does not start with a number is stored as 0.
    default: {
      const long long n = std::strtoll(value.c_str(), nullptr, 10);
      std::memcpy(v->SQLDATA, &n, room < 8 ? room : 8);
      return;
    }
  }
}

}  // namespace

// Creates the state on demand, so a test may script answers before the first Quillon call.
Script& script() {
  if (current == nullptr) {
    current = new Script;
    areas = new Areas;
  }
  return *current;
}

// Frees the blocks too, so descriptors and data pointers obtained before a reset must not be used
// after it. The closing script() call makes current and areas valid again at once.
void reset() {
  delete current;
  delete areas;
  delete lists;
  current = nullptr;
  areas = nullptr;
  lists = nullptr;
  script();
}

std::vector<std::string> calls(std::initializer_list<const char*> names) {
  std::vector<std::string> out;
  for (const auto& line : script().log) {
    // A line without arguments has no blank; find then returns npos and substr takes the whole
    // line. Comparing whole names keeps "fetch" from matching "fetch_many".
    const std::string name = line.substr(0, line.find(' '));
    for (const char* n : names)
      if (name == n) out.push_back(line);
  }
  return out;
}

std::vector<std::string> sqlTexts() {
  std::vector<std::string> out;
  for (const auto& line : script().log) {
    // The blank at the end of each prefix is stripped with it, so what remains is the SQL text
    // exactly as it was passed.
    for (const char* prefix : {"execute_immediate ", "prepare "})
      if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(std::strlen(prefix)));
  }
  return out;
}

}  // namespace fake

using fake::script;

extern "C" {

int quillon_associate(const char* node, const char* user, const char* password, int, int, int size1, int size2,
                      quillon_sqlca* sqlca, void*, int* assoc) {
  // The password is deliberately not logged; it is kept apart for the tests that check
  // what the bridge passed.
  script().password = fake::str(password);
  script().log.push_back("associate node=" + fake::str(node) + " user=" + fake::str(user) + " sizes=" +
                         std::to_string(size1) + "," + std::to_string(size2));
  // Attached before the status is answered, so that a failed associate also reports its SQLCODE.
  // The association id is written on success only.
  script().sqlca = sqlca;
  const int st = fake::next("associate");
  if (st == 0) *assoc = script().assocId;
  return fake::answer(st);
}

int quillon_release(int assoc, int) {
  script().log.push_back("release " + std::to_string(assoc));
  script().sqlca = nullptr;  // the association's SQLCA may go with its context
  return fake::answer(fake::next("release"));
}

int quillon_set_option(int, int option, int value, int) {
  script().log.push_back("set_option " + std::to_string(option) + " " + std::to_string(value));
  return fake::answer(fake::next("set_option"));
}

int quillon_association_info(int, int item, int size, char* buffer, int* length) {
  script().log.push_back("association_info " + std::to_string(item));
  std::string text = item == 2 ? "fake server" : item == 0 ? "node" : "GENERIC";
  // This item is answered as a 4-byte binary number, while the others are texts. For a text the
  // length is that of the full text, even if snprintf had to cut it to the buffer.
  if (item == 4) {
    int32_t pid = 4242;
    std::memcpy(buffer, &pid, 4);
    *length = 4;
  } else {
    std::snprintf(buffer, static_cast<size_t>(size), "%s", text.c_str());
    *length = static_cast<int>(text.size());
  }
  return fake::answer(fake::next("association_info"));
}

int quillon_execute_immediate(int, int, const char* sql) {
  script().log.push_back("execute_immediate " + fake::str(sql));
  // Passing the SQL lets a test fail one statement by its exact text and leave the rest alone.
  return fake::answer(fake::next("execute_immediate", fake::str(sql)));
}

int quillon_prepare(int, int, const char* sql, int* stmt_id, quillon_sqlda2** param, quillon_sqlda2** select) {
  const std::string text = fake::str(sql);
  script().log.push_back("prepare " + text);
  const int st = fake::next("prepare", text);
  // A failed prepare returns before the description queue is touched, so the description remains
  // for the next prepare, and no statement id is used up.
  if (st != 0) return fake::answer(st);
  *stmt_id = script().nextStatementId++;
  // Any text that starts with BEGIN takes this path, which leaves the describes queue alone:
  // descriptions queued by a test are kept for its own statements. Unlike the path below, it
  // replaces the caller's pointers, with null for the parameters and an area owned by the fake for
  // the outputs.
  if (text.rfind("BEGIN", 0) == 0) {
    // The database-information query: five outputs in the library's own area.
    std::vector<fake::Var> outs(5);
    for (int i = 0; i < 4; ++i) outs[static_cast<size_t>(i)] = {QUILLON_GENERALIZED_NUMBER, 21, 21, "", "", 0};
    outs[4] = {QUILLON_VARCHAR, 64, 68, "", "", 0};
    if (param != nullptr) *param = nullptr;
    if (select != nullptr) {
      *select = fake::ownArea(5);
      fake::fill(*select, outs);
    }
    return fake::answer(0);
  }
  fake::Description d;
  // An empty queue leaves d empty, and fill then sets SQLD to 0, a statement with neither
  // parameters nor columns.
  if (!script().describes.empty()) {
    d = script().describes.front();
    script().describes.pop_front();
  }
  // Here the caller must bring its own areas; the fake only fills them in.
  if (param != nullptr && *param != nullptr) fake::fill(*param, d.params);
  if (select != nullptr && *select != nullptr) fake::fill(*select, d.select);
  return fake::answer(0);
}

int quillon_allocate_data(int, quillon_sqlda2* da) {
  script().log.push_back("allocate_data");
  for (int i = 0; i < da->SQLD && i < da->SQLN; ++i) {
    quillon_sqlvar* v = &da->SQLVAR[0] + i;
    // One block serves a variable: the indicator in bytes 0 to 3, the data from byte 4, and 4
    // spare bytes. For SQLOCTET_LEN 24 that is 32 bytes with the data in 4 to 27. Zeroing it makes
    // the indicator start as not null.
    auto block = std::make_unique<char[]>(static_cast<size_t>(v->SQLOCTET_LEN) + 8);
    std::memset(block.get(), 0, static_cast<size_t>(v->SQLOCTET_LEN) + 8);
    v->SQLIND = reinterpret_cast<int32_t*>(block.get());
    v->SQLDATA = block.get() + 4;
    fake::areas->blocks.push_back(std::move(block));
  }
  return fake::answer(fake::next("allocate_data"));
}

// Logs the call but frees nothing; the blocks belong to areas.
int quillon_free_data(int, quillon_sqlda2*) {
  script().log.push_back("free_data");
  return fake::answer(fake::next("free_data"));
}

int quillon_execute_in_out(int, int, int stmt_id, int flag, quillon_sqlda2* param, quillon_sqlda2* select) {
  script().log.push_back("execute_in_out " + std::to_string(stmt_id) + " mode=" + std::to_string(flag) +
                         " param=" + (param != nullptr ? std::to_string(param->SQLD) : "null") +
                         " select=" + (select != nullptr ? std::to_string(select->SQLD) : "null"));
  // Parameters are recorded before the status is drawn, so an execute scripted to fail still shows
  // what it was sent.
  for (int i = 0; param != nullptr && i < param->SQLD && i < param->SQLN; ++i) {
    const quillon_sqlvar* v = &param->SQLVAR[0] + i;
    if ((v->SQLTYPE == SQLDA_SEGSTRING || v->SQLTYPE == QUILLON_LIST_VARBYTE) && v->SQLDATA != nullptr)
      script().sentLists.push_back(fake::hex(v->SQLDATA, 8));
  }
  // The first 4 bytes give the length of the data after them, so embedded zero bytes are kept in
  // the recorded string.
  if (param != nullptr && param->SQLD == 1 && param->SQLVAR[0].SQLTYPE == QUILLON_VARBYTE && param->SQLVAR[0].SQLDATA != nullptr) {
    uint32_t n = 0;
    std::memcpy(&n, param->SQLVAR[0].SQLDATA, 4);
    script().written.emplace_back(param->SQLVAR[0].SQLDATA + 4, n);
  }
  const int st = fake::next("execute_in_out");
  // The information query is recognised by its shape alone, five outputs beginning with a
  // generalized number, as prepare describes it. Another statement of the same shape would be
  // filled with these values as well.
  if (st == 0 && select != nullptr && select->SQLD == 5 && select->SQLVAR[0].SQLTYPE == QUILLON_GENERALIZED_NUMBER) {
    const std::string* values[4] = {&script().dbFlags, &script().idCset, &script().defCset, &script().natCset};
    for (int i = 0; i < 4; ++i) std::snprintf((&select->SQLVAR[0] + i)->SQLDATA, 21, "%s", values[i]->c_str());
    quillon_sqlvar* v = &select->SQLVAR[0] + 4;
    // The identification is cut to the variable's area, as the library would.
    const int32_t room = v->SQLOCTET_LEN > 4 ? v->SQLOCTET_LEN - 4 : 0;
    const int32_t size = static_cast<int32_t>(script().identification.size());
    const int32_t n = size < room ? size : room;
    std::memcpy(v->SQLDATA, &n, 4);
    std::memcpy(v->SQLDATA + 4, script().identification.data(), static_cast<size_t>(n));
  }
  return fake::answer(st);
}

int quillon_release_statement(int, int count, const int* ids) {
  // The count comes before the ids, so releasing statement 101 alone logs "release_statement 1
  // 101".
  std::string line = "release_statement " + std::to_string(count);
  for (int i = 0; i < count; ++i) line += " " + std::to_string(ids[i]);
  script().log.push_back(line);
  return fake::answer(fake::next("release_statement"));
}

int quillon_declare_cursor(int, const char* name, int stmt_id, int kind, int mode) {
  script().log.push_back("declare_cursor " + fake::str(name) + " " + std::to_string(stmt_id) + " " + std::to_string(kind) +
                         " " + std::to_string(mode));
  return fake::answer(fake::next("declare_cursor"));
}

int quillon_open_cursor(int, const char* name, int stmt_id, quillon_sqlda2* param) {
  script().log.push_back("open_cursor " + fake::str(name) + " " + std::to_string(stmt_id));
  // Keys are recorded whatever status the open then gets, and VARBYTE parameters are left out.
  if (param != nullptr && param->SQLD >= 1 && param->SQLVAR[0].SQLDATA != nullptr && param->SQLVAR[0].SQLOCTET_LEN > 0 &&
      param->SQLVAR[0].SQLTYPE != QUILLON_VARBYTE)
    script().openKeys.push_back(fake::hex(param->SQLVAR[0].SQLDATA, static_cast<size_t>(param->SQLVAR[0].SQLOCTET_LEN)));
  const int st = fake::next("open_cursor");
  if (auto it = script().segments.find(fake::str(name)); st == 0 && it != script().segments.end()) {
    fake::ListState& l = fake::listState(it->first);
    // Every successful open starts again at the first segment.
    l = {};
    int64_t total = 0;
    for (const std::string& seg : it->second) {
      // Segments "abc" and "defgh" give a longest of 5 in [1], a count of 2 in [3] and a total of
      // 8 in [4], with the upper half of the total, 0, in [5].
      l.errd[1] = std::max<int32_t>(l.errd[1], static_cast<int32_t>(seg.size()));
      total += static_cast<int64_t>(seg.size());
    }
    l.errd[3] = static_cast<int32_t>(it->second.size());
    l.errd[4] = static_cast<int32_t>(total & 0xFFFFFFFF);
    l.errd[5] = static_cast<int32_t>(total >> 32);
    // This must come before answer(): the copy clears SQLERRD[2], which answer() then fills with
    // the row count.
    if (script().sqlca != nullptr) std::memcpy(script().sqlca->SQLERRD, l.errd, sizeof l.errd);
    return fake::answer(st);
  }
  if (auto it = script().rowsPerOpen.find(fake::str(name)); it != script().rowsPerOpen.end()) script().rows[it->first] = it->second;
  // A cursor scripted with 0 rows reports end of data at the open itself. The count() test has to
  // come first, since operator[] would add a 0 entry for an unscripted cursor and make it look
  // empty.
  if (st == 0 && script().rows.count(fake::str(name)) && script().rows[fake::str(name)] == 0) return fake::answer(QUILLON_END_OF_DATA);
  return fake::answer(st);
}

// Sources are tried in a fixed order: list segments by cursor name, then fetchRows, then
// fetchRowsEnd, then the rows counter. A scripted non-zero status skips them all and uses up no
// segment or row.
int quillon_fetch(int, const char* name, int, int, quillon_sqlda2* select) {
  script().log.push_back("fetch " + fake::str(name));
  int st = fake::next("fetch");
  if (auto it = script().segments.find(fake::str(name)); st == 0 && it != script().segments.end()) {
    fake::ListState& l = fake::listState(it->first);
    if (l.next >= it->second.size()) return fake::answer(QUILLON_END_OF_DATA);
    const std::string& seg = it->second[l.next++];
    quillon_sqlvar* v = &select->SQLVAR[0];
    script().segmentRooms.push_back(v->SQLOCTET_LEN);
    const uint32_t room = v->SQLOCTET_LEN > 4 ? static_cast<uint32_t>(v->SQLOCTET_LEN) - 4 : 0;
    const uint32_t n = seg.size() < room ? static_cast<uint32_t>(seg.size()) : room;
    std::memcpy(v->SQLDATA, &n, 4);
    std::memcpy(v->SQLDATA + 4, seg.data(), n);
    // A cut segment reports its full length in the indicator: "abcdef" with SQLOCTET_LEN 8 stores
    // 4 bytes and sets 6. A segment that fits sets 0. The unread rest is not delivered by the next
    // fetch, which moves on to the next segment.
    if (v->SQLIND != nullptr) quillon_set_indicator(v, n < seg.size() ? static_cast<int32_t>(seg.size()) : 0);
    return fake::answer(0);
  }
  if (st == 0 && !script().fetchRows.empty()) {
    // Copied, because pop_front destroys the original before its values are stored.
    const std::vector<std::string> row = script().fetchRows.front();
    script().fetchRows.pop_front();
    for (size_t i = 0; select != nullptr && i < row.size() && static_cast<int>(i) < select->SQLD; ++i)
      fake::store(&select->SQLVAR[0] + i, row[i]);
    return fake::answer(0);
  }
  if (st == 0 && script().fetchRowsEnd) return fake::answer(QUILLON_END_OF_DATA);
  if (st == 0) {
    // With rows set to 3, an integer first column receives 2, 1 and 0, and the fourth fetch
    // reports end of data. A cursor without an entry answers 0 on every such fetch and writes
    // nothing.
    auto it = script().rows.find(fake::str(name));
    if (it != script().rows.end()) {
      if (it->second <= 0) {
        st = QUILLON_END_OF_DATA;
      } else {
        --it->second;
        if (select != nullptr && select->SQLD > 0 && select->SQLVAR[0].SQLDATA != nullptr &&
            select->SQLVAR[0].SQLTYPE == SQLDA_INTEGER)
          *reinterpret_cast<int32_t*>(select->SQLVAR[0].SQLDATA) = it->second;
      }
    }
  }
  return fake::answer(st);
}

// Only the log and the status are affected; no scripted row is consumed.
int quillon_fetch_many(int, const char* name, int, int count) {
  script().log.push_back("fetch_many " + fake::str(name) + " " + std::to_string(count));
  return fake::answer(fake::next("fetch_many"));
}

int quillon_close_cursor(int, const char* name) {
  script().log.push_back("close_cursor " + fake::str(name));
  return fake::answer(fake::next("close_cursor"));
}

// The row count comes from the script, so it is available even after a failure; the other counters
// come from the SQLCA and are 0 without one. Returning next() directly, not through answer(),
// leaves SQLCODE as the previous call set it.
int quillon_get_sqlerrd(int, int32_t* errd) {
  script().log.push_back("get_sqlerrd");
  for (int i = 0; i < 6; ++i) errd[i] = 0;
  errd[2] = script().rowCount;
  if (script().sqlca != nullptr) {
    for (int i : {1, 3, 4, 5}) errd[i] = script().sqlca->SQLERRD[i];
  }
  return fake::next("get_sqlerrd");
}

// Also bypasses answer(), so asking for the error does not overwrite the SQLCODE being asked
// about.
int quillon_get_error(int, int32_t* code, int32_t* w1, int32_t* w2) {
  script().log.push_back("get_error");
  *code = script().errorCode;
  if (w1 != nullptr) *w1 = script().errorW1;
  if (w2 != nullptr) *w2 = script().errorW2;
  return fake::next("get_error");
}

int quillon_get_error_text(int, uint16_t* length, char* buffer, int size) {
  script().log.push_back("get_error_text");
  // The length is measured after this cut, so a text that is too long reports at most size - 1.
  std::snprintf(buffer, static_cast<size_t>(size), "%s", script().errorText.c_str());
  *length = static_cast<uint16_t>(std::strlen(buffer));
  return fake::next("get_error_text");
}

// Hands out pointers into the variable itself, so writes through data or indicator change the
// descriptor's own storage. The index v counts from 0 and is not checked.
int quillon_get_var(quillon_sqlda2* da, int v, int16_t* type, int32_t* length, int16_t* precision, char** data,
                    int16_t** indicator, int) {
  quillon_sqlvar* var = &da->SQLVAR[0] + v;
  *type = var->SQLTYPE;
  *length = var->SQLLEN;
  *precision = var->SQLPRECISION;
  *data = var->SQLDATA;
  *indicator = reinterpret_cast<int16_t*>(var->SQLIND);
  return 0;
}

int quillon_get_var2(quillon_sqlda2* da, int v, int16_t* type, int32_t* length, int16_t* precision, char** data,
                     int16_t** indicator, int32_t* octet, int32_t* scale, int32_t* cprec, int r) {
  quillon_sqlvar* var = &da->SQLVAR[0] + v;
  *octet = var->SQLOCTET_LEN;
  *scale = var->SQLCHRONO_SCALE;
  *cprec = var->SQLCHRONO_PRECISION;
  // The common fields come from quillon_get_var, which keeps the two calls consistent.
  return quillon_get_var(da, v, type, length, precision, data, indicator, r);
}

// Nothing is held between get_var and end_var, so there is nothing to finish and nothing is
// logged.
int quillon_end_var(quillon_sqlda2*, int) { return 0; }

}  // extern "C"
