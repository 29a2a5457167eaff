// A recording fake of the Quillon calls. Every call appends one line to the log ("name
// arguments"), answers with the next scripted status for it (0 when none is scripted),
// and describes, fetches and reports what the test scripted.
#pragma once

#include <quillon/quillonapi32.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace fake {

struct Var {
  int16_t type = QUILLON_VARCHAR;
  int32_t len = 0;
  int32_t octet = 0;
  std::string name;
  std::string charset;
  int16_t precision = 0;
};

struct Description {
  std::vector<Var> params;
  std::vector<Var> select;
};

struct Script {
  std::vector<std::string> log;
  // Statuses by call name ("fetch") or by call name and text ("execute_immediate COMMIT").
  std::map<std::string, std::deque<int>> statuses;
  std::deque<Description> describes;  // one per prepare (empty: nothing to describe)
  std::map<std::string, int> rows;    // rows each cursor delivers before end of data
  std::map<std::string, int> rowsPerOpen;  // when set, every open of the cursor refills rows
  // Rows for fetch, to any cursor: a fetch that finds this queue non-empty takes its front
  // row, writes the values into the select area by their types ("<null>" sets the
  // indicator to -1) and answers 0. With fetchRowsEnd set, a fetch that finds the queue
  // empty answers 100. Both unset: fetch behaves as described by rows.
  std::deque<std::vector<std::string>> fetchRows;
  bool fetchRowsEnd = false;
  std::string errorText;              // quillon_get_error_text
  int errorCode = 0;                  // quillon_get_error
  int errorW1 = 0, errorW2 = 0;
  int rowCount = 0;                   // SQLERRD[2] after execute
  // The database-information query's answers.
  std::string dbFlags = "0", idCset = "4097", defCset = "4097", natCset = "4097";
  std::string identification = "Karvel Quillon V7.3-02 fake  ";
  // List cursors: the segments a list cursor of that name delivers after its open (which
  // reports their longest, count and total in SQLERRD 1, 3, 4 and 5).
  std::map<std::string, std::vector<std::string>> segments;
  std::vector<int> segmentRooms;       // SQLOCTET_LEN of the entry each list fetch was given
  std::vector<std::string> written;    // bytes of every one-entry VARBYTE parameter executed
  std::vector<std::string> sentLists;  // first 8 bytes (hex) of every list parameter executed
  std::vector<std::string> openKeys;   // bytes (hex) of the first parameter at each open
  int nextStatementId = 100;
  int assocId = 7;
  quillon_sqlca* sqlca = nullptr;
  std::string password;  // as quillon_associate received it
};

Script& script();
void reset();
// The log lines whose call name is one of those given (in order), for compact checks.
std::vector<std::string> calls(std::initializer_list<const char*> names);
std::vector<std::string> sqlTexts();  // the texts of execute_immediate and prepare calls

}  // namespace fake
