/*
 * Builds the single DO block that gives a PostgreSQL database the product's catalogue views and
 * puts their schema on the session's search path. The C++ helpers turn the library's type
 * constants and the results of product_type into two SQL functions, so the server can describe a
 * column by itself. In the view text, zel$tables and zel$columns choose what is visible and the
 * later views build on them; zel$fields prefers a row of zel$engine_columns and falls back to
 * zel$server_type. The pieces are joined as plain text, so the table and the functions have to
 * come before the views that name them.
 */
#include "system.h"

#include <quillon/sqlda.h>

#include "values.h"

namespace quillon::pg {

namespace {

// Decimal text, with a minus sign when negative, that can be pasted into the SQL as an integer
// literal.
std::string n(int v) { return std::to_string(v); }

// A product type as the array zel$server_type gives: sqltype, sqllen, precision, octets,
// chrono scale, chrono precision, scale, whether it has a character set.
std::string type_array(const ColumnType &t) {
  // The order of the eight elements is a contract with zel$fields, which reads them by subscript
  // from 1: t[1] is the sqltype, t[7] the scale, t[8] the character set mark. The arms written by
  // hand in server_type_function must keep the same order. The scale has a place of its own
  // because the view calls zel$scale only for recorded columns. The last element is 1 only for a
  // text type whose charset is not empty, and the view then reports UTF8.
  return "ARRAY[" + n(t.sqltype) + ", " + n(t.sqllen) + ", " + n(t.precision) + ", " + n(t.octet) + ", " +
         n(t.chrono_scale) + ", " + n(t.chrono_precision) + ", " + n(t.scale()) + ", " +
         n(t.is_text() && !t.charset.empty() ? 1 : 0) + "]";
}

// zel$server_type(type oid, type modifier): the product type of a column the engine did
// not record (a table it did not make), as product_type (values.h) gives it. The types
// whose modifier changes the answer are written out here; the rest come from product_type.
std::string server_type_function() {
  // These codes become fixed numbers in the function stored in the database. A changed constant
  // therefore reaches an existing database only when kSystemVersion is raised and the schema is
  // made again.
  const std::string dec = n(SQLDA_DECIMAL), gn = n(QUILLON_GENERALIZED_NUMBER), dt = n(SQLDA2_DATETIME);
  // CASE takes the first arm that matches, so the 18 digit test must precede the general numeric
  // one, and both must precede the loop's plain 1700 arm, which serves numeric without a modifier.
  // numeric(10,2) has typmod 655366; less 4 that is 10 << 16 | 2, giving length 2, precision 10,
  // scale 2. numeric(20,2) gives octets 23 and length 23 | 2 << 16 = 131095. A scale above the
  // precision also goes to the general arm. Character modifiers include 4 as well: varchar(20) has
  // 24, so length 20 and octets 24. Time modifiers are the precision itself.
  std::string f =
      "CREATE FUNCTION zel$system.zel$server_type(typid oid, typmod integer) RETURNS integer[] LANGUAGE sql IMMUTABLE "
      "AS $f$ SELECT CASE "
      // numeric(p, s): a decimal to 18 digits, a generalized number beyond (p + 3 octets)
      "WHEN typid = 1700 AND typmod >= 4 AND ((typmod - 4) >> 16) <= 18 AND ((typmod - 4) & 65535) <= ((typmod - 4) >> 16) "
      "THEN ARRAY[" + dec + ", (typmod - 4) & 65535, (typmod - 4) >> 16, 8, 0, 0, (typmod - 4) & 65535, 0] "
      "WHEN typid = 1700 AND typmod >= 4 THEN ARRAY[" + gn + ", (((typmod - 4) >> 16) + 3) | (((typmod - 4) & 65535) << 16), "
      "0, ((typmod - 4) >> 16) + 3, 0, 0, (typmod - 4) & 65535, 0] "
      "WHEN typid = 1042 THEN ARRAY[" + n(SQLDA_CHAR) + ", greatest(typmod - 4, 1), 0, greatest(typmod - 4, 1), 0, 0, 0, 1] "
      "WHEN typid = 1043 AND typmod >= 5 THEN ARRAY[" + n(SQLDA_VARCHAR) + ", typmod - 4, 0, typmod, 0, 0, 0, 1] "
      // time and timestamp without a precision of their own: the product's TIME(0), TIMESTAMP(2)
      "WHEN typid IN (1083, 1266) THEN ARRAY[" + dt + ", 8, 0, 8, " + n(QUILLON_CHRONO_TIME) +
      ", CASE WHEN typmod >= 0 THEN typmod ELSE 0 END, 0, 0] "
      "WHEN typid IN (1114, 1184) THEN ARRAY[" + dt + ", 8, 0, 8, " + n(QUILLON_CHRONO_TIMESTAMP) +
      ", CASE WHEN typmod >= 0 THEN typmod ELSE 2 END, 0, 0] ";
  // bool, bytea, name, int8, int2, int4, oid, float4, float8, numeric, date, interval
  for (unsigned oid : {16u, 17u, 19u, 20u, 21u, 23u, 26u, 700u, 701u, 1700u, 1082u, 1186u})
    f += "WHEN typid = " + n(static_cast<int>(oid)) + " THEN " + type_array(product_type(oid, -1)) + " ";
  // Type oid 25 is text, the answer for whatever no arm matched: a varchar without a length
  // (typmod -1 fails the >= 5 test), a uuid, an enum. With this ELSE the function yields an array
  // for every type, so the fallback in zel$fields has values to read. The body is quoted with $f$
  // because the whole definition sits inside the $zel$ quotes of the DO block, which would end at
  // the first $zel$ within it.
  return f + "ELSE " + type_array(product_type(25, -1)) + " END $f$";
}

// The scale of a recorded product type (ColumnType::scale).
std::string scale_function() {
  // The scale is a signed 16 bit number packed in sqllen: in the low half for the integer and
  // decimal types, in the high half for a generalized number. Adding 32768, taking the remainder
  // by 65536 and subtracting 32768 restores the sign: 2 stays 2, while 65534 becomes 98302, then
  // 32766, then -2. The mask comes first because the server's % keeps the sign of its left
  // operand, so a negative sqllen would otherwise give a wrong remainder. For the generalized
  // length 131095 the high half is 2, so the scale is 2.
  return "CREATE FUNCTION zel$system.zel$scale(sqltype integer, sqllen integer) RETURNS integer LANGUAGE sql IMMUTABLE "
         "AS $f$ SELECT CASE WHEN sqltype IN (" + n(SQLDA_TINYINT) + ", " + n(SQLDA_SMALLINT) + ", " + n(SQLDA_INTEGER) +
         ", " + n(SQLDA_QUADWORD) + ", " + n(SQLDA_DECIMAL) + ") THEN ((sqllen & 65535) + 32768) % 65536 - 32768 "
         "WHEN sqltype = " + n(QUILLON_GENERALIZED_NUMBER) + " THEN (((sqllen >> 16) & 65535) + 32768) % 65536 - 32768 "
         "ELSE 0 END $f$";
}

// The views (system.h); each statement ends with ';'.
constexpr const char *kViews = R"sql(
CREATE FUNCTION zel$system.zel$name(n text) RETURNS varchar LANGUAGE sql IMMUTABLE
  AS $f$ SELECT CASE WHEN n ~ '[A-Z]' THEN n ELSE translate(n, 'abcdefghijklmnopqrstuvwxyz', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ') END $f$;
CREATE FUNCTION zel$system.zel$expression(e text) RETURNS varchar LANGUAGE sql IMMUTABLE
  AS $f$ SELECT regexp_replace(e, '::[a-z][a-z0-9_ ]*(\([0-9, ]*\))?(\[\])?', '', 'g') $f$;
CREATE FUNCTION zel$system.zel$plus_days(t timestamp, n numeric) RETURNS timestamp LANGUAGE sql IMMUTABLE
  AS $f$ SELECT t + n * interval '1 day' $f$;
CREATE FUNCTION zel$system.zel$minus_days(t timestamp, n numeric) RETURNS timestamp LANGUAGE sql IMMUTABLE
  AS $f$ SELECT t - n * interval '1 day' $f$;
CREATE FUNCTION zel$system.zel$days_plus(n numeric, t timestamp) RETURNS timestamp LANGUAGE sql IMMUTABLE
  AS $f$ SELECT t + n * interval '1 day' $f$;
CREATE OPERATOR zel$system.+ (LEFTARG = timestamp, RIGHTARG = numeric, FUNCTION = zel$system.zel$plus_days);
CREATE OPERATOR zel$system.- (LEFTARG = timestamp, RIGHTARG = numeric, FUNCTION = zel$system.zel$minus_days);
CREATE OPERATOR zel$system.+ (LEFTARG = numeric, RIGHTARG = timestamp, FUNCTION = zel$system.zel$days_plus);
CREATE VIEW zel$system.zel$tables AS
  SELECT c.oid AS relid, zel$system.zel$name(c.relname)::varchar(63) AS name, c.relkind, c.relowner, c.relacl
  FROM pg_class c JOIN pg_namespace s ON s.oid = c.relnamespace
  WHERE s.nspname = ANY (current_schemas(false)) AND s.nspname <> 'zel$system' AND c.relname NOT LIKE 'zel$%'
    AND c.relkind IN ('r', 'p', 'f', 'v', 'm');
CREATE VIEW zel$system.zel$columns AS
  SELECT t.name AS relation, a.attrelid, a.attnum, a.attname, a.atttypid, a.atttypmod, a.attnotnull, a.attgenerated,
    a.attacl, ('ZEL$' || a.attrelid || '_' || a.attnum)::varchar(63) AS source,
    pg_get_expr(d.adbin, d.adrelid) AS expression
  FROM zel$system.zel$tables t
  JOIN pg_attribute a ON a.attrelid = t.relid AND a.attnum > 0 AND NOT a.attisdropped AND a.attname <> 'zel$dbkey'
  LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum
  WHERE t.relkind IN ('r', 'p', 'f');
CREATE VIEW zel$system.zel$relations AS
  SELECT name AS zel$relation_name, relid::bigint::numeric AS zel$relation_id, 0::numeric AS zel$system_flag, NULL::bytea AS zel$acl
  FROM zel$system.zel$tables WHERE relkind IN ('r', 'p', 'f');
CREATE VIEW zel$system.zel$relation_fields AS
  SELECT c.relation AS zel$relation_name, zel$system.zel$name(c.attname)::varchar(63) AS zel$field_name,
    c.source AS zel$field_source,
    (SELECT count(*) FROM pg_attribute b WHERE b.attrelid = c.attrelid AND b.attnum > 0 AND b.attnum <= c.attnum
       AND NOT b.attisdropped AND b.attname <> 'zel$dbkey')::numeric AS zel$field_position,
    (CASE WHEN c.attgenerated = '' THEN 1 ELSE 0 END)::numeric AS zel$update_flag,
    c.attnotnull::integer::numeric AS zel$null_flag,
    (CASE WHEN c.attgenerated = '' THEN zel$system.zel$expression(c.expression) END)::varchar(1024) AS zel$default_source,
    NULL::bytea AS zel$acl
  FROM zel$system.zel$columns c;
CREATE VIEW zel$system.zel$fields AS
  SELECT c.source AS zel$field_name, coalesce(e.sqltype, s.t[1])::numeric AS zel$field_type,
    coalesce(e.sqllen, s.t[2])::numeric AS zel$field_length,
    (CASE WHEN e.sqltype IS NULL THEN s.t[7] ELSE zel$system.zel$scale(e.sqltype, e.sqllen) END)::numeric AS zel$field_scale,
    coalesce(e.prec, s.t[3])::numeric AS zel$field_precision, coalesce(e.octet, s.t[4])::numeric AS zel$octet_length,
    coalesce(e.chrono_scale, s.t[5])::numeric AS zel$chrono_scale,
    coalesce(e.chrono_precision, s.t[6])::numeric AS zel$chrono_precision,
    (CASE WHEN e.sqltype IS NOT NULL THEN nullif(e.charset, '') WHEN s.t[8] = 1 THEN 'UTF8' END)::varchar(63)
      AS zel$character_set_name,
    (CASE WHEN c.attgenerated <> '' THEN c.expression END)::varchar(2048) AS zel$computed_source,
    NULL::varchar(2048) AS zel$computed_blr,
    (CASE WHEN c.attgenerated <> '' THEN 18 ELSE 0 END)::numeric AS zel$flags
  FROM zel$system.zel$columns c
  LEFT JOIN zel$engine_columns e ON e.relation_oid = c.attrelid AND e.attnum = c.attnum
  CROSS JOIN LATERAL (SELECT zel$system.zel$server_type(c.atttypid, c.atttypmod) AS t) s;
CREATE VIEW zel$system.zel$constraints AS
  SELECT x.*, t.name AS relation, zel$system.zel$name(x.conname)::varchar(63) AS name, pg_get_constraintdef(x.oid) AS def
  FROM pg_constraint x JOIN zel$system.zel$tables t ON t.relid = x.conrelid
  WHERE x.contype IN ('c', 'p', 'f', 'u') AND x.conname NOT LIKE 'zel$%';
CREATE VIEW zel$system.zel$relation_constraints AS
  SELECT x.name AS zel$constraint_name,
    (CASE x.contype WHEN 'c' THEN 1 WHEN 'p' THEN 2 WHEN 'f' THEN 3 ELSE 4 END)::numeric AS zel$constraint_type,
    x.relation AS zel$relation_name,
    (CASE WHEN cardinality(x.conkey) = 1 AND x.contype <> 'c' THEN (SELECT zel$system.zel$name(a.attname) FROM pg_attribute a
       WHERE a.attrelid = x.conrelid AND a.attnum = x.conkey[1]) ELSE ' ' END)::varchar(63) AS zel$field_name
  FROM zel$system.zel$constraints x;
CREATE VIEW zel$system.zel$relation_constraint_flds AS
  SELECT x.name AS zel$constraint_name, zel$system.zel$name(a.attname)::varchar(63) AS zel$field_name,
    k.n::numeric AS zel$field_position
  FROM zel$system.zel$constraints x CROSS JOIN LATERAL unnest(x.conkey) WITH ORDINALITY AS k(attnum, n)
  JOIN pg_attribute a ON a.attrelid = x.conrelid AND a.attnum = k.attnum;
CREATE VIEW zel$system.zel$check_constraints AS
  SELECT name AS zel$constraint_name, zel$system.zel$expression(substring(def FROM 7))::varchar(8192) AS zel$check_source
  FROM zel$system.zel$constraints WHERE contype = 'c';
CREATE VIEW zel$system.zel$ref_constraints AS
  SELECT x.name AS zel$constraint_name,
    (SELECT zel$system.zel$name(r.relname) FROM pg_class r WHERE r.oid = x.confrelid)::varchar(63) AS zel$referenced_relation,
    substring(x.def FROM position('REFERENCES ' IN x.def) + 11)::varchar(1024) AS zel$referenced_source
  FROM zel$system.zel$constraints x WHERE x.contype = 'f';
CREATE VIEW zel$system.zel$views AS
  SELECT name AS zel$view_name,
    ('CREATE VIEW ' || CASE WHEN name ~ '^[A-Z][A-Z0-9_$]*$' THEN name ELSE '"' || replace(name, '"', '""') || '"' END ||
     ' AS ' || zel$system.zel$expression(rtrim(btrim(pg_get_viewdef(relid), E' \n'), ';')))::varchar(8192) AS zel$view_source
  FROM zel$system.zel$tables WHERE relkind IN ('v', 'm');
CREATE VIEW zel$system.zel$plain_indexes AS
  SELECT i.*, t.name AS relation, zel$system.zel$name(c.relname)::varchar(63) AS name
  FROM pg_index i JOIN zel$system.zel$tables t ON t.relid = i.indrelid JOIN pg_class c ON c.oid = i.indexrelid
  WHERE NOT EXISTS (SELECT 1 FROM pg_constraint x WHERE x.conindid = i.indexrelid AND x.conrelid = i.indrelid
    AND x.contype IN ('p', 'u', 'x'));
CREATE VIEW zel$system.zel$indices AS
  SELECT name AS zel$index_name, relation AS zel$relation_name, indisunique::integer::numeric AS zel$unique_flag
  FROM zel$system.zel$plain_indexes;
CREATE VIEW zel$system.zel$index_segments AS
  SELECT i.name AS zel$index_name,
    (CASE WHEN i.indkey[k.n - 1] <> 0 THEN (SELECT zel$system.zel$name(a.attname) FROM pg_attribute a
       WHERE a.attrelid = i.indrelid AND a.attnum = i.indkey[k.n - 1]) ELSE pg_get_indexdef(i.indexrelid, k.n, true) END)
      ::varchar(1024) AS zel$field_name,
    k.n::numeric AS zel$field_position,
    (i.indoption[k.n - 1] & 1)::numeric AS zel$flags
  FROM zel$system.zel$plain_indexes i CROSS JOIN LATERAL generate_series(1, i.indnkeyatts::integer) AS k(n);
CREATE VIEW zel$system.zel$triggers AS
  SELECT zel$system.zel$name(g.tgname)::varchar(63) AS zel$trigger_name, t.name AS zel$relation_name,
    (CASE WHEN g.tgtype & 2 <> 0 THEN 'BEFORE ' WHEN g.tgtype & 64 <> 0 THEN 'INSTEAD OF ' ELSE 'AFTER ' END ||
     concat_ws(' OR ', CASE WHEN g.tgtype & 4 <> 0 THEN 'INSERT' END, CASE WHEN g.tgtype & 8 <> 0 THEN 'DELETE' END,
       CASE WHEN g.tgtype & 16 <> 0 THEN 'UPDATE' END))::varchar(64) AS zel$trigger_type,
    pg_get_triggerdef(g.oid)::varchar(8192) AS zel$trigger_source
  FROM pg_trigger g JOIN zel$system.zel$tables t ON t.relid = g.tgrelid WHERE NOT g.tgisinternal;
CREATE VIEW zel$system.zel$grants AS
  SELECT relation AS zel$relation_name, field::varchar(63) AS zel$field_name,
    (CASE WHEN grantee = 0 THEN 'PUBLIC' ELSE zel$system.zel$name(pg_get_userbyid(grantee)) END)::varchar(128) AS zel$grantee,
    sum(zbit)::numeric AS zel$privileges,
    string_agg(privilege_type, ', ' ORDER BY zbit)::varchar(256) AS zel$privilege_names,
    max(is_grantable::integer)::numeric AS zel$grant_option
  FROM (SELECT t.name AS relation, ' ' AS field, x.grantee, x.privilege_type, x.is_grantable, t.relowner
          FROM zel$system.zel$tables t CROSS JOIN LATERAL aclexplode(t.relacl) x
        UNION ALL
        SELECT c.relation, zel$system.zel$name(c.attname), x.grantee, x.privilege_type, x.is_grantable, t.relowner
          FROM zel$system.zel$columns c JOIN zel$system.zel$tables t ON t.relid = c.attrelid
          CROSS JOIN LATERAL aclexplode(c.attacl) x) g
  CROSS JOIN LATERAL (SELECT CASE g.privilege_type WHEN 'SELECT' THEN 1 WHEN 'INSERT' THEN 2 WHEN 'UPDATE' THEN 4
    WHEN 'DELETE' THEN 8 WHEN 'REFERENCES' THEN 2048 END AS zbit) b
  WHERE b.zbit IS NOT NULL AND g.grantee <> g.relowner
  GROUP BY relation, field, grantee;
)sql";

}  // namespace

// The block reads the installed version and goes on to build only if that is older, the role may
// make the schema, and the schema is absent or passes the owner test. It then takes the lock and
// repeats the version and owner tests, since another session may have finished the work while this
// one waited. The inner BEGIN with its EXCEPTION clause is a subtransaction: lacking a privilege
// or being read only undoes the drop and the partial build together, and the attach continues.
// Other errors reach the caller. The search path step comes last and runs whether or not anything
// was built.
const std::string &system_relations_sql() {
  // The lambda runs once, at the first call, and C++ makes that initialization safe between
  // threads. It captures nothing: whatever depends on the database or the role is tested by the
  // SQL when the block runs, so one text serves every session.
  static const std::string sql = [] {
    // The single quotes belong to the value, because COMMENT ON accepts only a literal and not an
    // expression. The wording must go on matching the pattern in installed; if they differed, the
    // version would read as null and each attach by a role that may make the schema would build it
    // again. The comment is set as the last step of the build, after the views and grants.
    const std::string version = "'zel$system version " + n(kSystemVersion) + "'";
    // Leaves zel_version null in two cases: no such schema, since SELECT INTO without STRICT sets
    // null when there is no row, and a schema whose comment is absent or does not match. The
    // pattern needs \$ because a bare $ is an end anchor in a regular expression; the second
    // backslash is for C++. It is run twice, before and after the lock, so that the second
    // decision uses a fresh value.
    const std::string installed =
        "SELECT substring(obj_description(oid, 'pg_namespace') FROM 'zel\\$system version ([0-9]+)')::integer "
        "INTO zel_version FROM pg_namespace WHERE nspname = 'zel$system'; ";
    // Trusted: a schema of the database's owner or of a superuser. The schema is on every
    // session's search path and its functions and operators run with the caller's rights:
    // one that anyone else made could act for whoever reads it, so it is neither used nor
    // replaced.
    const std::string trusted =
        "EXISTS (SELECT 1 FROM pg_namespace s JOIN pg_database d ON d.datname = current_database() "
        "JOIN pg_roles o ON o.oid = s.nspowner WHERE s.nspname = 'zel$system' AND (s.nspowner = d.datdba OR o.rolsuper))";
    // Needed beside the owner test, which is false when there is no schema at all and so could not
    // by itself allow a first build. Where both are false the schema exists under some other
    // owner, and the block neither builds nor changes the search path.
    const std::string missing = "NOT EXISTS (SELECT 1 FROM pg_namespace WHERE nspname = 'zel$system')";
    // who may make it: the database's owner (or a member of that role) or a superuser
    const std::string may_make =
        "(EXISTS (SELECT 1 FROM pg_database d WHERE d.datname = current_database() AND pg_has_role(current_user, d.datdba, "
        "'MEMBER')) OR (SELECT rolsuper FROM pg_roles WHERE rolname = current_user))";
    // The null test is required: null < 2 is null, which IF treats as false, so a database without
    // the schema would never get it. With version 2 here, null and 1 lead to a build, while 2 and
    // 3 go straight to the search path step.
    const std::string older = "(zel_version IS NULL OR zel_version < " + n(kSystemVersion) + ")";
    // an older version stays when the database's own views read it
    const std::string depended_on =
        "EXISTS (SELECT 1 FROM pg_depend d JOIN pg_rewrite w ON d.classid = 'pg_rewrite'::regclass AND d.objid = w.oid "
        "JOIN pg_class v ON v.oid = w.ev_class JOIN pg_class r ON r.oid = d.refobjid AND d.refclassid = 'pg_class'::regclass "
        "JOIN pg_namespace s ON s.nspname = 'zel$system' WHERE r.relnamespace = s.oid AND v.relnamespace <> s.oid)";
    // 2053467172 = 0x7A656C24 ("zel$"): the advisory lock of the schema's making
    return "DO $zel$ DECLARE zel_version integer; BEGIN " + installed + "IF " + older + " AND " + may_make + " AND (" +
           missing + " OR " + trusted + ") THEN BEGIN PERFORM pg_advisory_xact_lock(2053467172); " + installed +
           "IF " + older + " AND (" + missing + " OR " + trusted + ") AND NOT (zel_version IS NOT NULL AND " +
           depended_on + ") THEN "
           "DROP SCHEMA IF EXISTS zel$system CASCADE; " +
           kCatalogueDefinition + "; CREATE SCHEMA zel$system; " + server_type_function() + "; " + scale_function() +
           "; " + kViews +
           "GRANT USAGE ON SCHEMA zel$system TO PUBLIC; GRANT SELECT ON ALL TABLES IN SCHEMA zel$system TO PUBLIC; "
           "GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA zel$system TO PUBLIC; "
           "COMMENT ON SCHEMA zel$system IS " + version + "; END IF; "
           "EXCEPTION WHEN insufficient_privilege OR read_only_sql_transaction THEN NULL; END; END IF; "
           "IF " + trusted + " THEN "
           "PERFORM set_config('search_path', CASE WHEN current_setting('search_path') = '' THEN 'zel$system' "
           "ELSE current_setting('search_path') || ', zel$system' END, false); END IF; END $zel$";
  }();
  // The string is static, so the reference stays valid after the call and later calls return the
  // same object without building it again.
  return sql;
}

}  // namespace quillon::pg
