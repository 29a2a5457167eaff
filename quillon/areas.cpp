/*
 * Describes, allocates and frees the buffers of SQLDA areas, moves segment bytes through an area's
 * first entry, and fills the SQLCA from a Status. Describing sets each entry's SQLOCTET_LEN, from
 * which allocation sizes one shared block for all indicators and data. That block is kept in the
 * caller's DataBlocks under the area's address, so freeing must be given the same area. The
 * functions hold no state of their own.
 */
#include "areas.h"

#include <algorithm>
#include <cstring>

namespace quillon {

namespace {

void fill_var(quillon_sqlvar &v, const Desc &d) {
  char *data = v.SQLDATA;
  int32_t *ind = v.SQLIND;
  // Clears the entry but for its two pointers, so describing an area again keeps the buffers
  // already attached to it.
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

}  // namespace

Status describe_side(const std::vector<Desc> &d, quillon_sqlda2 **slot, std::vector<char> &own) {
  if (!slot) return ok();
  quillon_sqlda2 *area = *slot;
  if (!area) {
    if (d.empty()) return ok();
    // The zeros matter: fill_var preserves SQLDATA and SQLIND, which must start as null. The new
    // area lives in own, so *slot is valid only while own is left unchanged.
    own.assign(QUILLON_SQLDA2_SIZE(d.size()), 0);
    area = reinterpret_cast<quillon_sqlda2 *>(own.data());
    std::memcpy(area->SQLDAID, "SQLDA2 ", 8);
    area->SQLDABC = static_cast<int32_t>(QUILLON_SQLDA2_SIZE(d.size()));
    area->SQLN = static_cast<int16_t>(d.size());
    *slot = area;
  }
  if (area->SQLN < 0 || area->SQLDABC < static_cast<int32_t>(QUILLON_SQLDA2_SIZE(area->SQLN)))
    return fail(QUILLON_INVALID_SQLDA, "Invalid SQLDA structure: SQLN and SQLDABC disagree");
  // SQLD gets the full count even when the area is smaller. Eight columns in an area with SQLN 5
  // fill five entries and report 8, which tells the caller how much room is needed.
  area->SQLD = static_cast<int16_t>(d.size());
  size_t n = std::min<size_t>(static_cast<size_t>(area->SQLN), d.size());
  for (size_t k = 0; k < n; ++k) fill_var(area->SQLVAR[k], d[k]);
  return ok();
}

Status allocate_areas(quillon_sqlda2 *sqlda, int stmt_id, DataBlocks &blocks) {
  if (!sqlda_valid(sqlda)) return fail(QUILLON_INVALID_SQLDA, "Invalid SQLDA structure.");
  size_t n = std::min<size_t>(static_cast<size_t>(sqlda->SQLN), static_cast<size_t>(sqlda->SQLD));
  size_t total = 0;
  for (size_t k = 0; k < n; ++k) {
    int32_t octet = sqlda->SQLVAR[k].SQLOCTET_LEN;
    if (octet < 0 || octet > (1 << 24)) return fail(QUILLON_INVALID_SQLDA, "Invalid SQLDA structure: bad SQLOCTET_LEN");
    // Each entry takes a 4-byte indicator plus its data rounded up to a multiple of 4, which keeps
    // the next indicator aligned: 5 octets take 4 + 8 = 12 bytes.
    total += 4 + ((static_cast<size_t>(octet) + 3) & ~size_t{3});
  }
  DataBlock block;
  // The 4 spare bytes keep the SQLDATA of a last entry with zero octets inside the block, where
  // the range test in free_areas can recognise it.
  block.bytes.assign(total + 4, 0);
  block.stmt_id = stmt_id;
  char *p = block.bytes.data();
  for (size_t k = 0; k < n; ++k) {
    quillon_sqlvar &v = sqlda->SQLVAR[k];
    v.SQLIND = reinterpret_cast<int32_t *>(p);
    v.SQLDATA = p + 4;
    p += 4 + ((static_cast<size_t>(v.SQLOCTET_LEN) + 3) & ~size_t{3});
  }
  // The entries already point into the buffer, so the move must hand over that same memory. An
  // earlier block for this area is replaced.
  blocks[sqlda] = std::move(block);
  return ok();
}

Status free_areas(quillon_sqlda2 *sqlda, DataBlocks &blocks) {
  auto it = blocks.find(sqlda);
  if (!sqlda || it == blocks.end())
    return fail(QUILLON_NOT_ALLOCATED, "Attempt to free SQLDA data memory not allocated by Karvel Quillon.");
  size_t n = std::min<size_t>(static_cast<size_t>(std::max<int16_t>(sqlda->SQLN, 0)), static_cast<size_t>(std::max<int16_t>(sqlda->SQLD, 0)));
  const char *b = it->second.bytes.data(), *e = b + it->second.bytes.size();
  for (size_t k = 0; k < n; ++k) {
    quillon_sqlvar &v = sqlda->SQLVAR[k];
    // Pointers outside the block belong to the caller and are left alone. This has to happen
    // before the erase, which ends the block's life.
    if (v.SQLDATA >= b && v.SQLDATA < e) v.SQLDATA = nullptr;
    if (reinterpret_cast<const char *>(v.SQLIND) >= b && reinterpret_cast<const char *>(v.SQLIND) < e) v.SQLIND = nullptr;
  }
  blocks.erase(it);
  return ok();
}

Status store_segment(const std::string &seg, quillon_sqlda2 *select) {
  if (!select) return ok();
  if (select->SQLN < 1 || select->SQLD < 1) return fail(QUILLON_INVALID_SQLDA, "Invalid SQLDA structure.");
  quillon_sqlvar &v = select->SQLVAR[0];
  if (!v.SQLDATA || v.SQLOCTET_LEN < 0) return fail(QUILLON_INVALID_SQLDA, "the segment entry has no data area");
  bool counted = v.SQLTYPE != QUILLON_ASCII_STRING && v.SQLTYPE != SQLDA_CHAR;
  // The inner min stops the unsigned subtraction from wrapping when SQLOCTET_LEN is below 4; the
  // next line then refuses that entry.
  size_t room = static_cast<size_t>(v.SQLOCTET_LEN) - (counted ? std::min<size_t>(4, static_cast<size_t>(v.SQLOCTET_LEN)) : 0);
  if (counted && v.SQLOCTET_LEN < 4) return fail(QUILLON_INVALID_SQLDA, "the segment entry is too small");
  // A counted entry of 10 octets has room for 6: a 25-byte segment stores the length 6, six bytes
  // of data and an indicator of 25.
  size_t n = std::min(room, seg.size());
  if (counted) {
    uint32_t len = static_cast<uint32_t>(n);
    std::memcpy(v.SQLDATA, &len, 4);
    std::memcpy(v.SQLDATA + 4, seg.data(), n);
  } else {
    std::memcpy(v.SQLDATA, seg.data(), n);
    if (v.SQLTYPE == QUILLON_ASCII_STRING) v.SQLLEN = static_cast<int32_t>(n);
  }
  // A segment that does not fit leaves its size in the indicator.
  if (v.SQLIND) quillon_set_indicator(&v, n < seg.size() ? static_cast<int32_t>(seg.size()) : 0);
  return ok();
}

Status segment_bytes(quillon_sqlda2 *param, std::string &bytes) {
  bytes.clear();
  if (!param || param->SQLN < 1) return fail(QUILLON_INVALID_SQLDA, "Invalid SQLDA structure: the segment is missing");
  Value v;
  std::string scratch;
  Status r = load_value(param->SQLVAR[0], v, scratch);
  if (!r.ok()) return r;
  // A null segment is accepted and leaves bytes empty, just like one of zero length.
  if (v.kind == Value::text) bytes.assign(v.p, v.n);
  else if (v.kind != Value::null) return fail(QUILLON_INCOMPATIBLE_TYPE, "Incompatible column data type: a segment is bytes");
  return ok();
}

int write_sqlca(quillon_sqlca &ca, const Status &s, const int32_t *errd) {
  std::memcpy(ca.SQLCAID, "SQLCA   ", 8);
  ca.SQLCABC = 128;
  ca.SQLCODE = s.code;
  const size_t n = std::min<size_t>(s.message.size(), sizeof ca.SQLERRMC);
  std::memset(ca.SQLERRMC, 0, sizeof ca.SQLERRMC);
  std::memcpy(ca.SQLERRMC, s.message.data(), n);
  // A message that fills SQLERRMC has no terminator, so readers must rely on this length.
  ca.SQLERRML = static_cast<int16_t>(n);
  std::memcpy(ca.SQLERRD, errd, sizeof ca.SQLERRD);
  return s.code;
}

}  // namespace quillon
