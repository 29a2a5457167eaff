// The tests' PostgreSQL cluster (tests/quillon/pg/cluster.sh, started by the ctest
// fixture pgcluster): where its socket is, its superuser's password, and fresh
// databases on it, one for each test case so that cases run side by side.
#pragma once
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace pgt {

struct Cluster {
  std::string dir;       // the socket directory
  std::string password;  // of the superuser "zel"
  bool up() const { return !dir.empty(); }
};

// The cluster named by the state file of ZEL_PG_STATE (or by the state file given);
// an empty dir when there is none.
inline Cluster cluster(const char *state_file = nullptr) {
  Cluster c;
  const char *state = state_file ? state_file : std::getenv("ZEL_PG_STATE");
  if (!state) return c;
  std::ifstream s(state);
  std::getline(s, c.dir);
  std::ifstream p(c.dir + "/password");
  std::getline(p, c.password);
  if (c.password.empty()) c.dir.clear();
  return c;
}

// The node of an attach specification for a socket directory: its slashes as %2F.
inline std::string node(const Cluster &c) {
  std::string out;
  for (char ch : c.dir) out += ch == '/' ? std::string("%2F") : std::string(1, ch);
  return out;
}

// A libpq connection to database db of the cluster as its superuser (the caller
// PQfinishes it); null when that fails.
inline PGconn *connect(const Cluster &c, const std::string &db) {
  const char *keys[] = {"host", "dbname", "user", "password", nullptr};
  const char *values[] = {c.dir.c_str(), db.c_str(), "zel", c.password.c_str(), nullptr};
  PGconn *conn = PQconnectdbParams(keys, values, 0);
  if (conn && PQstatus(conn) != CONNECTION_OK) {
    PQfinish(conn);
    return nullptr;
  }
  return conn;
}

// Runs sql on conn; true when the server accepted it.
inline bool exec(PGconn *conn, const std::string &sql) {
  PGresult *r = PQexec(conn, sql.c_str());
  bool ok = r && (PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK);
  PQclear(r);
  return ok;
}

// A new empty database on the cluster, named after the process; empty when that fails.
inline std::string fresh_database(const Cluster &c) {
  static int counter = 0;
  const std::string name = "zt_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
  PGconn *conn = connect(c, "postgres");
  if (!conn) return {};
  bool made = exec(conn, "CREATE DATABASE " + name + " TEMPLATE template0");
  PQfinish(conn);
  return made ? name : std::string();
}

}  // namespace pgt
