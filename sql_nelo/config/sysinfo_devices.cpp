// Device information (nelo_info_getdvi_list) and the scan over the drives of this system,
// its mount points (nelo_info_device_scan).
#include <sql_nelo/descriptor.h>
#include <sql_nelo/files.h>
#include <sql_nelo/sysinfo.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/env_internal.h"
#include "config/sysinfo.h"
#include "platform/devices.h"

namespace cfg = nelo::config;
namespace pf = nelo::platform;

namespace {

// Answers item-list questions about one device and walks the mount table one match per call.
// nelo_info_getdvi_list makes a single device_query for the name and passes each item to dvi, so
// class and volume are asked of the system at most once per call. nelo_info_device_scan filters
// mount points through scan_match and keeps its place in the caller's context between calls. Both
// use the same class numbers and the same drive-kind mapping.
constexpr uint32_t kClassDisk = 1;
constexpr uint32_t kClassTerminal = 66;

// Item 6 by the kind of drive holding the name.
uint32_t device_type(pf::DriveKind kind) {
  switch (kind) {
    case pf::DriveKind::removable: return 55;
    case pf::DriveKind::fixed: return 35;
    case pf::DriveKind::remote: return 129;
    case pf::DriveKind::cdrom: return 72;
    case pf::DriveKind::ramdisk: return 58;
    case pf::DriveKind::other: return 0;
  }
  return 0;
}

const char* class_name(uint32_t device_class) {
  switch (device_class) {
    case kClassDisk: return "Disk";
    case 2: return "Tape drive";
    case kClassTerminal: return "Terminal";
    default: return "Unknown";
  }
}

// Octets counted in 512-octet blocks, as far as 32 bits go.
uint32_t blocks_of(uint64_t bytes) { return static_cast<uint32_t>(std::min<uint64_t>(bytes / 512, 0xFFFFFFFFu)); }

// One name of a device query and what has been asked of the system about it so far.
class device_query {
 public:
  // Keeps a reference to the caller's descriptor, which must outlive this object, and copies its
  // text, so the pointer must have been checked before. The three stream names match only in upper
  // case.
  explicit device_query(const dsc_descriptor& name) : name_(name), text_(name.dsc_a_pointer, name.dsc_w_length) {
    if (text_ == "SYS$INPUT") stream_ = 0;
    if (text_ == "SYS$OUTPUT") stream_ = 1;
    if (text_ == "SYS$ERROR") stream_ = 2;
  }

  // The class through the files area's query (which refuses a name with a NUL in it);
  // false with *status its failure.
  bool device_class(uint32_t* out, cond_value* status) {
    // Records that the query was made, not that it succeeded: a failure is remembered as well and
    // given again for later items without a second query.
    if (!class_) {
      uint32_t device_path = 0;
      class_status_ = 1;
      class_rc_ = nelo_info_getdvi_type(&name_, &class_value_, &device_path, &class_status_);
      class_ = true;
    }
    if (!NELO_COND_SUCCESS(class_rc_)) {
      if (status != nullptr) *status = class_status_;
      return false;
    }
    *out = class_value_;
    return true;
  }
  cond_value class_failure() const { return class_rc_; }

  // The volume; a failing query leaves every figure 0.
  const pf::Volume& volume() {
    if (!volume_) {
      volume_.emplace();
      // c_str() would end at an embedded NUL and ask about a different, shorter name, so such a
      // name gets no query. After a failure the volume is reset, in case the call had filled part
      // of it.
      if (!plain_ || pf::volume_of(text_.c_str(), stream_, &*volume_) != 0) *volume_ = pf::Volume{};
    }
    return *volume_;
  }

  uint32_t terminal_columns() {
    uint32_t columns = 0;
    // 0 stands for a width that could not be found.
    return plain_ && pf::terminal_width(text_.c_str(), stream_, &columns) == 0 ? columns : 0;
  }

 private:
  const dsc_descriptor& name_;
  std::string text_;
  // Members are initialised in order of declaration, so this must stay below text_, which it
  // reads.
  bool plain_ = text_.find('\0') == std::string::npos;
  // -1 means the name is none of the three standard streams.
  int stream_ = -1;
  bool class_ = false;
  cond_value class_rc_ = 1;
  cond_value class_status_ = 1;
  uint32_t class_value_ = 0;
  std::optional<pf::Volume> volume_;
};

cond_value dvi(device_query& q, uint16_t code, const cfg::item_out& out, cond_value* status) {
  uint32_t cls = 0;
  // Called only by the items that depend on the class, so items 6 and 214 never fail because of a
  // class query.
  auto need_class = [&] { return q.device_class(&cls, status); };
  switch (code) {
    case 4:
      if (!need_class()) return q.class_failure();
      return cfg::put_number(out, cls);
    case 6:
      return cfg::put_number(out, device_type(q.volume().kind));
    case 8:
      if (!need_class()) return q.class_failure();
      // The meaning of item 8 follows the class: columns for a terminal, bytes per cluster for a
      // disk, 0 for the rest.
      if (cls == kClassTerminal) return cfg::put_number(out, q.terminal_columns());
      return cfg::put_number(out, cls == kClassDisk ? q.volume().bytes_per_cluster : 0);
    case 26:
    case 42: {
      if (!need_class()) return q.class_failure();
      // Other classes get 0 without a volume query.
      if (cls != kClassDisk) return cfg::put_number(out, 0);
      const pf::Volume& v = q.volume();
      // 1 MiB gives 2048 blocks. 4 TiB would be 2^33 blocks and is reported as 0xFFFFFFFF.
      return cfg::put_number(out, blocks_of(code == 26 ? v.total_bytes : v.free_bytes));
    }
    case 214:
      return cfg::put_number(out, 0);
    case 278:
      if (!need_class()) return q.class_failure();
      return cfg::put_text(out, class_name(cls), false);
    default:
      // Ends the list; results of earlier items are already in the caller's buffers.
      return NELO$_INVALID_ARGUMENT;
  }
}

// The 32-bit value of a scan item; false when its buffer cannot hold one.
bool scan_value(const nelo_item3& i, uint32_t* value) {
  if (i.buffer_address == nullptr || i.buffer_length < 4) return false;
  // Copied bytewise because the caller's buffer need not be aligned for a 32-bit read.
  std::memcpy(value, i.buffer_address, 4);
  return true;
}

bool wanted_drive(pf::DriveKind kind) { return kind != pf::DriveKind::other; }

// Whether the mount point matches what the scan wants; a failing class query is no match
// and leaves its status in *failure.
bool scan_match(const pf::MountPoint& m, std::string_view search, uint32_t wanted_class, uint32_t wanted_type,
                cond_value* failure) {
  const bool named = search == m.path;
  // Drives of kind other are left out of an open search (empty or "*") but are still found by
  // their exact path.
  if (!named && !((search.empty() || search == "*") && wanted_drive(m.kind))) return false;
  // With no class wanted, the type is not compared either and no class query is made.
  if (wanted_class == 0) return true;
  uint32_t cls = kClassDisk;
  // A removable drive counts as a disk without being queried.
  if (m.kind != pf::DriveKind::removable) {
    // The descriptor only borrows the path's characters, and its length field holds 16 bits, hence
    // the cap.
    const dsc_descriptor name{static_cast<uint16_t>(std::min<size_t>(m.path.size(), 0xFFFF)), DSC_K_DTYPE_T,
                              DSC_K_CLASS_S, const_cast<char*>(m.path.data())};
    uint32_t device_path = 0;
    cond_value status = 1;
    const cond_value rc = nelo_info_getdvi_type(&name, &cls, &device_path, &status);
    if (!NELO_COND_SUCCESS(rc)) {
      *failure = rc;
      // The scan goes on with the next mount point; the status reaches the caller only if nothing
      // later matches.
      return false;
    }
  }
  if (cls != wanted_class) return false;
  // Type 0 accepts any type; 35, for example, accepts only fixed drives.
  return wanted_type == 0 || device_type(m.kind) == wanted_type;
}

}  // namespace

extern "C" {

NELO_API cond_value nelo_info_getdvi_list(const dsc_descriptor* name, const nelo_item3* items, cond_value* status) {
  if (status != nullptr) *status = 1;
  if (items == nullptr || name == nullptr || name->dsc_w_length == 0) return NELO$_BAD_ITEM_LIST;
  if (name->dsc_a_pointer == nullptr) return NELO$_ACCESS_VIOLATION;
  device_query q(*name);
  const cond_value rc = cfg::for_each_item(items, [&](const nelo_item3& i) {
    return dvi(q, i.item_code, cfg::item_out{i.buffer_length, i.buffer_address, i.return_length_address}, status);
  });
  // For NELO$_OPEN_FAILED the more exact status left by the class query is kept; any other result,
  // success included, is copied.
  if (status != nullptr && rc != NELO$_OPEN_FAILED) *status = rc;
  return rc;
}

NELO_API cond_value nelo_info_device_scan(dsc_descriptor* result, uint16_t* result_length,
                                          const dsc_descriptor* search, const nelo_item3* items,
                                          uint32_t* context) {
  if (result == nullptr || result->dsc_a_pointer == nullptr || context == nullptr) return NELO$_ACCESS_VIOLATION;
  // A successful call sets this field to the length of the path and a finished scan sets it to 0,
  // so the caller must restore the buffer size before each further call.
  if (result->dsc_w_length < 64) return NELO$_INVALID_ARGUMENT;
  if (search != nullptr && search->dsc_a_pointer == nullptr && search->dsc_w_length != 0)
    return NELO$_ACCESS_VIOLATION;
  const std::string_view wanted_name =
      search == nullptr ? std::string_view() : std::string_view(search->dsc_a_pointer, search->dsc_w_length);
  uint32_t wanted_class = 0, wanted_type = 0;
  // The item list may be null. Code 1 is the wanted class and code 2 the wanted type; other codes
  // are passed over.
  for (const nelo_item3* i = items; i != nullptr && i->item_code != 0; ++i) {
    if (i->item_code == 1 && !scan_value(*i, &wanted_class)) return NELO$_ACCESS_VIOLATION;
    if (i->item_code == 2 && !scan_value(*i, &wanted_type)) return NELO$_ACCESS_VIOLATION;
  }
  // Ends the scan with an empty result and a context of 0, so that the next call starts from the
  // first mount point.
  auto none = [&](cond_value rc) {
    result->dsc_w_length = 0;
    if (result_length != nullptr) *result_length = 0;
    *context = 0;
    return rc;
  };
  // Tapes only: this platform has none.
  if (wanted_class == 2 || wanted_name.starts_with("\\\\.\\TAPE")) return none(NELO$_OPEN_FAILED);
  std::vector<pf::MountPoint> mounts;
  if (pf::mount_table(&mounts) != 0) return none(NELO$_OPFAIL);
  // The answer when nothing more matches, unless scan_match replaces it with the status of a
  // failing class query.
  cond_value failure = NELO$_OPEN_FAILED;
  // The context holds the 1-based number of the last mount point returned: 0 starts the scan, and
  // 2 goes on at number 3, mounts[2]. The table is read anew on each call, so the place is right
  // only while its order stays the same.
  for (uint32_t number = *context + 1; number <= mounts.size(); ++number) {
    const pf::MountPoint& m = mounts[number - 1];
    if (!scan_match(m, wanted_name, wanted_class, wanted_type, &failure)) continue;
    const uint16_t capacity = result->dsc_w_length;
    if (m.path.size() > capacity) return NELO$_INVALID_ARGUMENT;  // nothing changed: a larger buffer finds it
    std::memcpy(result->dsc_a_pointer, m.path.data(), m.path.size());
    result->dsc_w_length = static_cast<uint16_t>(m.path.size());
    if (result_length != nullptr) *result_length = static_cast<uint16_t>(m.path.size());
    *context = number;
    return 1;
  }
  return none(failure);
}

}  // extern "C"
