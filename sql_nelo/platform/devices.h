// Portable interface of drives and devices for the device information services: only
// operating-system independent declarations live here.
//
// Windows notion -> POSIX stand-in:
//   GetLogicalDriveStrings (the drive roots) -> the mount points of the mount table
//                                       (/proc/self/mountinfo), in the table's order; a
//                                       mount point mounted over again counts once, where
//                                       it was last mounted
//   GetDriveType                      -> the file-system type of the mount holding the
//                                       name (kind_of_mount below)
//   GetDiskFreeSpace (sectors per cluster, bytes per sector, free and total clusters)
//                                     -> statvfs: the fundamental block size, f_blocks and
//                                       f_bavail (what an unprivileged caller may use)
//   the console's buffer width        -> the terminal's columns (TIOCGWINSZ)
//   tape drives ("\\.\TAPE0")         -> none: this platform has no tape devices
//
// kind_of_mount, by the file-system type of the mount table:
//   remote     nfs, nfs4, cifs, smb3, smbfs, afs, 9p, ceph, ncpfs, coda, and the FUSE
//              file systems fuse.sshfs, fuse.glusterfs, fuse.s3fs
//   cdrom      iso9660, udf
//   ramdisk    tmpfs, ramfs
//   other      the kernel's virtual file systems (proc, sysfs, devtmpfs, devpts, cgroup,
//              cgroup2, securityfs, debugfs, tracefs, mqueue, hugetlbfs, pstore, bpf,
//              configfs, fusectl, binfmt_misc, autofs, nsfs, efivarfs, rpc_pipefs,
//              selinuxfs) and a name that no mount holds
//   removable  any other type on a block device whose "removable" flag is set in
//              /sys/dev/block (for a partition, its disk's flag)
//   fixed      any other type (ext4, xfs, btrfs, overlay, ...)
#ifndef SQL_NELO_PLATFORM_DEVICES_H
#define SQL_NELO_PLATFORM_DEVICES_H

#include <cstdint>
#include <string>
#include <vector>

namespace nelo::platform {

enum class DriveKind { other, removable, fixed, remote, cdrom, ramdisk };

struct MountPoint {
  std::string path;  // the mount point, as a path ("/", "/tmp"), octal escapes undone
  std::string type;  // the file-system type ("ext4", "tmpfs", "fuse.sshfs")
  DriveKind kind = DriveKind::other;
};

// The mount table of this process, in its order. Returns 0 with *out set, or the mapped
// error of reading the table (last error set). Thread-safe; allocates.
uint32_t mount_table(std::vector<MountPoint>* out);

struct Volume {
  DriveKind kind = DriveKind::other;
  bool has_sizes = false;          // statvfs answered for the volume
  uint32_t bytes_per_cluster = 0;  // the file system's fundamental block size
  uint64_t total_bytes = 0;
  uint64_t free_bytes = 0;         // available to an unprivileged caller
};

// The volume holding `path` (not null), or standard stream `stream` (0, 1, 2) when
// stream >= 0; for a block device node, the device itself (its sizes from where it is
// mounted, none when it is not). Returns 0 with *out set (has_sizes false when statvfs
// failed), or the mapped error when the name cannot be reached (last error set).
// Thread-safe.
uint32_t volume_of(const char* path, int stream, Volume* out);

// The width in columns of the terminal `path` (or standard stream `stream` when >= 0).
// Returns 0 with *columns set, or the mapped error (not a terminal: kErrorNotSupported).
// Thread-safe.
uint32_t terminal_width(const char* path, int stream, uint32_t* columns);

}  // namespace nelo::platform

#endif
