// POSIX implementation of drives and devices: only generic UNIX code and the Linux files
// /proc/self/mountinfo and /sys/dev/block live here.
#include "platform/devices.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <termios.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/file.h"
#include "platform/syscall_posix.h"

namespace nelo::platform {
namespace {

// A line of the mount table; point.kind is filled in only where it is wanted (it may
// read /sys).
struct Mount {
  MountPoint point;
  unsigned major_no = 0;
  unsigned minor_no = 0;
};

// Names are compared whole, never by prefix, so a FUSE type counts as remote only when its full
// name, subtype included, is in this list.
constexpr const char* kRemote[] = {"nfs",   "nfs4",  "cifs", "smb3", "smbfs",      "afs",
                                   "9p",    "ceph",  "ncpfs", "coda", "fuse.sshfs", "fuse.glusterfs",
                                   "fuse.s3fs"};
constexpr const char* kVirtual[] = {"proc",      "sysfs",     "devtmpfs", "devpts",   "cgroup",   "cgroup2",
                                    "securityfs", "debugfs",  "tracefs",  "mqueue",   "hugetlbfs", "pstore",
                                    "bpf",       "configfs",  "fusectl",  "binfmt_misc", "autofs", "nsfs",
                                    "efivarfs",  "rpc_pipefs", "selinuxfs"};

template <size_t N>
bool listed(const char* const (&names)[N], std::string_view type) {
  return std::find(std::begin(names), std::end(names), type) != std::end(names);
}

// Tries the device's own flag first. A partition's sysfs directory has none, and since
// /sys/dev/block/8:1 is a link into the disk's directory, "../removable" resolves to the disk's
// flag. The first non-empty file decides; when neither can be read, as for a file system without a
// block device, the answer is false.
bool removable_flag(unsigned major_no, unsigned minor_no) {
  char path[96];
  for (const char* tail : {"removable", "../removable"}) {
    std::snprintf(path, sizeof path, "/sys/dev/block/%u:%u/%s", major_no, minor_no, tail);
    std::string flag;
    if (read_whole_file(path, 64, &flag) == 0 && !flag.empty()) return flag[0] == '1';
  }
  return false;
}

// The name lists come first, so /sys is read only for a type that none of them holds: "tmpfs"
// returns at once, while "ext4" on 8:1 costs a flag lookup.
DriveKind kind_of_mount(std::string_view type, unsigned major_no, unsigned minor_no) {
  if (listed(kRemote, type)) return DriveKind::remote;
  if (type == "iso9660" || type == "udf") return DriveKind::cdrom;
  if (type == "tmpfs" || type == "ramfs") return DriveKind::ramdisk;
  if (listed(kVirtual, type)) return DriveKind::other;
  return removable_flag(major_no, minor_no) ? DriveKind::removable : DriveKind::fixed;
}

// The mount table's octal escapes (\040 for a blank, \011, \012, \134) undone.
std::string unescape(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // The first digit stops at 3 so that the value fits a byte (\377 is 255). A backslash with
    // fewer than three characters after it, or with other characters there, is copied as it
    // stands.
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      // For \134 this gives 1*64 + 3*8 + 4 = 92, the backslash itself.
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      // With the loop's own step this passes all four characters, so a decoded backslash is never
      // taken as the start of another escape.
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// The fields are views into `line`, so its text must outlive them. Runs of blanks yield no empty
// fields.
std::vector<std::string_view> split_blanks(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// One line: id parent major:minor root mount-point options [optional...] - type source ...
bool parse_line(std::string_view line, Mount* m) {
  // Splitting comes before unescaping: a blank inside a mount point is still \040 here and cannot
  // break the field in two.
  const std::vector<std::string_view> f = split_blanks(line);
  if (f.size() < 7) return false;
  // The number of optional fields varies, so the type is found from the "-" after them. In "36 35
  // 98:0 / /mnt rw master:1 - ext4 /dev/sda rw" the dash is field 7 and the type field 8; without
  // master:1 they are 6 and 7.
  size_t dash = 6;
  while (dash < f.size() && f[dash] != "-") ++dash;
  if (dash + 1 >= f.size()) return false;
  // sscanf needs a terminating NUL, which a view into the line does not have, hence the copy.
  if (std::sscanf(std::string(f[2]).c_str(), "%u:%u", &m->major_no, &m->minor_no) != 2) return false;
  m->point.path = unescape(f[4]);
  m->point.type = unescape(f[dash + 1]);
  return true;
}

// Lines that do not parse are skipped, not reported. When the table cannot be read, *out keeps its
// old content.
uint32_t read_mounts(std::vector<Mount>* out) {
  std::string text;
  if (const uint32_t e = read_whole_file("/proc/self/mountinfo", 16u << 20, &text); e != 0) return e;
  std::vector<Mount> all;
  std::string_view rest(text);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    Mount m;
    if (parse_line(rest.substr(0, end), &m)) all.push_back(std::move(m));
    // A last line without a line break has been parsed by now; there is nothing left to remove.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  // A mount point mounted over again counts once: the later mount is the one seen.
  out->clear();
  // Of "/", "/mnt", "/mnt" the first and third remain. Moving all[i] out is harmless because later
  // rounds compare only entries behind it.
  for (size_t i = 0; i < all.size(); ++i) {
    const bool covered = std::any_of(all.begin() + static_cast<std::ptrdiff_t>(i) + 1, all.end(),
                                     [&](const Mount& later) { return later.point.path == all[i].point.path; });
    if (!covered) out->push_back(std::move(all[i]));
  }
  return 0;
}

// Searches from the end, so a device mounted in several places gives its latest mount. The pointer
// refers into `mounts` and lasts only as long as that vector is unchanged.
const Mount* mount_of_device(const std::vector<Mount>& mounts, dev_t dev) {
  for (auto m = mounts.rbegin(); m != mounts.rend(); ++m)
    if (m->major_no == major(dev) && m->minor_no == minor(dev)) return &*m;
  return nullptr;
}

void put_sizes(const struct statvfs64& st, Volume* out) {
  out->has_sizes = true;
  // f_blocks and f_bavail count units of f_frsize; f_bsize serves only when that is zero. 1000
  // blocks of 4096 make 4096000 bytes.
  const uint64_t unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
  out->bytes_per_cluster = static_cast<uint32_t>(unit);
  out->total_bytes = static_cast<uint64_t>(st.f_blocks) * unit;
  out->free_bytes = static_cast<uint64_t>(st.f_bavail) * unit;
}

}  // namespace

uint32_t mount_table(std::vector<MountPoint>* out) {
  std::vector<Mount> mounts;
  if (const uint32_t e = read_mounts(&mounts); e != 0) return e;
  out->clear();
  for (Mount& m : mounts) {
    // The kind must be worked out before the next line moves the type string away.
    m.point.kind = kind_of_mount(m.point.type, m.major_no, m.minor_no);
    out->push_back(std::move(m.point));
  }
  return 0;
}

uint32_t volume_of(const char* path, int stream, Volume* out) {
  struct stat st;
  // This is the only failure the caller gets to see, and it leaves *out untouched. Later ones only
  // leave defaults: kind `other` without a mount table entry, has_sizes false without statvfs.
  if ((stream >= 0 ? ::fstat(stream, &st) : ::stat(path, &st)) != 0) return fail_with_errno(errno);
  *out = Volume{};
  std::vector<Mount> mounts;
  const bool have_table = read_mounts(&mounts) == 0;
  struct statvfs64 fs;
  if (S_ISBLK(st.st_mode)) {
    out->kind = removable_flag(major(st.st_rdev), minor(st.st_rdev)) ? DriveKind::removable : DriveKind::fixed;
    // st_rdev is the device the node stands for, st_dev the file system holding the node. For the
    // same reason statvfs gets the mount point: asked about the node, it would describe the file
    // system of /dev.
    const Mount* m = have_table ? mount_of_device(mounts, st.st_rdev) : nullptr;
    if (m != nullptr && ::statvfs64(m->point.path.c_str(), &fs) == 0) put_sizes(fs, out);
    return 0;
  }
  if (const Mount* m = have_table ? mount_of_device(mounts, st.st_dev) : nullptr; m != nullptr)
    out->kind = kind_of_mount(m->point.type, m->major_no, m->minor_no);
  // Asks about the file or stream itself, so sizes are found even when no mount matched its
  // device.
  if ((stream >= 0 ? ::fstatvfs64(stream, &fs) : ::statvfs64(path, &fs)) == 0) put_sizes(fs, out);
  return 0;
}

uint32_t terminal_width(const char* path, int stream, uint32_t* columns) {
  int fd = stream;
  if (stream < 0) {
    // O_NOCTTY keeps the terminal from becoming the controlling one, and O_NONBLOCK keeps the open
    // from waiting, for example on a FIFO without a writer.
    fd = retry_on_eintr([&] { return syscalls().open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) return fail_with_errno(errno);
  }
  struct winsize size {};
  const int rc = ::ioctl(fd, TIOCGWINSZ, &size);
  // Saved now because the close below may change errno.
  const int e = errno;
  // Only a descriptor opened here is closed; a standard stream stays open for its user.
  if (stream < 0) syscalls().close(fd);
  if (rc != 0) {
    if (e == ENOTTY) {
      set_last_error(kErrorNotSupported);
      return kErrorNotSupported;
    }
    return fail_with_errno(e);
  }
  *columns = size.ws_col;
  return 0;
}

}  // namespace nelo::platform
