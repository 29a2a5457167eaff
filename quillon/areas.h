// The SQLDA2 areas that both engines hand out and fill: describing a statement's
// parameters or results into the caller's area (or the library's own), and the data and
// indicator areas of quillon_allocate_data, owned by the association.
#pragma once
#include <quillon/quillonapi32.h>
#include <quillon/sqlda.h>

#include <map>
#include <string>
#include <vector>

#include "status.h"
#include "types.h"

namespace quillon {

struct Desc {
  ColumnType type;
  std::string name;
};

// Describes d into *slot's area; when *slot is null and d is not empty, into the
// library's own area made in `own` (stored in *slot). A null slot is left alone.
// Fails with -2006 for an area whose SQLN and SQLDABC disagree.
Status describe_side(const std::vector<Desc> &d, quillon_sqlda2 **slot, std::vector<char> &own);

// The data areas of quillon_allocate_data, by the SQLDA2 they serve; each block goes
// with the statement that described its area (stmt_id, 0 for none).
struct DataBlock {
  std::vector<char> bytes;
  int stmt_id = 0;
};
using DataBlocks = std::map<quillon_sqlda2 *, DataBlock>;

// Gives every entry 0..SQLD-1 of sqlda (at most SQLN) a zeroed data area of SQLOCTET_LEN
// bytes and an indicator, owned by blocks. Fails with -2006 for a bad area.
Status allocate_areas(quillon_sqlda2 *sqlda, int stmt_id, DataBlocks &blocks);
// Returns the areas of sqlda (its entries' addresses into them cleared). Fails with -2029
// when blocks holds none for it.
Status free_areas(quillon_sqlda2 *sqlda, DataBlocks &blocks);

// The segments of a list, as list cursors of both engines serve and take them.
// store_segment puts seg into the first entry of select (when given): a 32-bit length and
// the octets, or the octets alone for a CHAR or ASCII entry; a segment that does not fit
// leaves its size in the indicator (else 0). Fails with -2006 for an area without room.
Status store_segment(const std::string &seg, quillon_sqlda2 *select);
// The octets of a segment from the first entry of param (a null value: no octets).
// Fails with -2006 without an entry, -2010 for a value that is not octets.
Status segment_bytes(quillon_sqlda2 *param, std::string &bytes);

// Writes a call's outcome into the caller's SQLCA: its identity and size, SQLCODE, the
// message (cut to SQLERRMC, the rest cleared) and the six counts of errd. Returns s.code.
int write_sqlca(quillon_sqlca &ca, const Status &s, const int32_t *errd);

}  // namespace quillon
