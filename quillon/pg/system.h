// The system relations on a PostgreSQL server: the product's catalogue (catalog.h lists
// the embedded engine's) as views in the schema zel$system of each database, over
// pg_catalog and the engine's catalogue table zel$engine_columns, so that the same
// queries (the bridge's key information, zelsh's .tables, .schema, .indexes and .dump)
// read the same rows on both engines:
//   zel$relations, zel$relation_fields, zel$fields      the tables (and their columns) of
//       the schemas on the session's search path, with the engine's names: a name the
//       server keeps in lower case is the product's upper-case name (translate.h); the
//       hidden key column zel$dbkey and the engine's own tables (zel$...) are left out;
//       the field source of column n of table oid t is ZEL$t_n; the description is the
//       declared type the engine recorded, else the server type's product type
//       (values.h); numbers are exact decimals (numeric), as the embedded engine's are
//   zel$relation_constraints, zel$relation_constraint_flds, zel$check_constraints,
//   zel$ref_constraints   primary keys (2), unique (4), checks (1) and foreign keys (3);
//       a primary key, unique or foreign key of one column has that column's name (as a
//       column-level one on the embedded engine: the server does not keep which way it
//       was written), checks and the others the field name ' '; the engine's own checks
//       (zel$...) are left out; conditions and references in the server's words
//   zel$views, zel$indices, zel$index_segments, zel$triggers   views ("CREATE VIEW v AS"
//       and the server's text of the query), the indexes no constraint made, triggers
//       (the server's definition)
//   zel$grants   table privileges the server keeps, with the access mask of catalog.h
// Beside them, the product's arithmetic of a TIMESTAMP and a number of days (t + n, t - n,
// n + t; the server has it for DATE only) as operators of the schema, found through the
// search path.
// ZEL$DATABASE is not a view: the translation gives its one row (translate.h).
//
// When: at every ATTACH the session runs system_relations_sql() (in the one exchange of
// the session's other set-up), which makes the schema when the database lacks it or holds
// an older version (the schema's comment "zel$system version N"), under an advisory lock
// so that two sessions attaching at once do not both make it, and appends zel$system to
// the session's search path. A newer version (made by a later library) is kept as it is.
// An older version that objects of the database's own depend on (a view over
// zel$relations) is kept too, rather than dropped with them. Only the database's owner
// (or a member of that role) or a superuser makes or replaces the schema, and a session
// uses it only when one of them owns it: its functions and operators are on everyone's
// search path and run with the caller's rights, so a schema of that name that another
// user made is neither used nor touched. Anyone else attaches all the same, without the
// system relations (queries of them fail with -204) until the owner has attached once.
// The views are readable by everyone (the server's own catalogue is).
#pragma once
#include <string>

namespace quillon::pg {

// The engine's catalogue table (session.h), made with the views or at the first CREATE
// TABLE of a database that has neither.
constexpr const char *kCatalogueDefinition =
    "CREATE TABLE IF NOT EXISTS zel$engine_columns (relation_oid oid NOT NULL, attnum smallint NOT NULL, "
    "sqltype smallint NOT NULL, sqllen integer NOT NULL, prec smallint NOT NULL, octet integer NOT NULL, "
    "chrono_scale integer NOT NULL, chrono_precision integer NOT NULL, charset text NOT NULL, "
    "PRIMARY KEY (relation_oid, attnum))";

// The version of the views this library makes; raise it with any change to them.
constexpr int kSystemVersion = 2;

// The text that makes or keeps the system relations and sets the search path (above).
const std::string &system_relations_sql();

}  // namespace quillon::pg
