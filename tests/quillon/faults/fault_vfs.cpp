/*
 * Puts a layer between SQLite and its default VFS: install() registers the shim, x_open hands out
 * handles whose methods forward to the base VFS's file, and writes, truncates and syncs ask
 * fault_now first. The armed fault, its countdown and the refusal count are file-level state, so
 * one arm() covers every file open through the shim, including files opened before it. The
 * read-only suffix is looked at only during x_open, so read_only() has to come before the
 * connection that it should affect.
 */
#include "fault_vfs.h"

#include <sqlite3.h>

#include <cstring>

namespace fault_vfs {

namespace {

// Doubles as the "already installed" flag for install().
sqlite3_vfs *base = nullptr;
// Static because SQLite keeps the pointer given at registration and does not copy the struct.
sqlite3_vfs shim;
Fault armed = Fault::none;
int countdown = 0;
int refused_count = 0;
std::string read_only_suffix;

// SQLite sees only the leading sqlite3_file, so io must stay the first member for the casts back
// to File to hold.
struct File {
  sqlite3_file io;
  sqlite3_file *real;  // the base VFS's file, allocated behind this one
  bool data;           // a database or log file: its writes can fail
};

sqlite3_file *real(sqlite3_file *f) { return reinterpret_cast<File *>(f)->real; }

// The result a write gets now: SQLITE_OK when it may go through.
int fault_now(sqlite3_file *f) {
  // Files outside the data group, such as temporary ones, neither fail nor use up the countdown.
  if (!reinterpret_cast<File *>(f)->data || armed == Fault::none) return SQLITE_OK;
  // With arm(fault, 2) the countdown goes 2, 1, 0 while two calls pass. The third is refused, and
  // so is each later one, because the countdown then stays at 0.
  if (countdown > 0) {
    --countdown;
    return SQLITE_OK;
  }
  // Syncs and truncates count here as well as writes; neither arm() nor disarm() resets the
  // number.
  ++refused_count;
  return armed == Fault::disk_full ? SQLITE_FULL : SQLITE_IOERR_WRITE;
}

int x_close(sqlite3_file *f) {
  int rc = real(f)->pMethods ? real(f)->pMethods->xClose(real(f)) : SQLITE_OK;
  return rc;
}
int x_read(sqlite3_file *f, void *b, int n, sqlite3_int64 o) { return real(f)->pMethods->xRead(real(f), b, n, o); }
int x_write(sqlite3_file *f, const void *b, int n, sqlite3_int64 o) {
  int rc = fault_now(f);
  return rc != SQLITE_OK ? rc : real(f)->pMethods->xWrite(real(f), b, n, o);
}
int x_truncate(sqlite3_file *f, sqlite3_int64 size) {
  int rc = fault_now(f);
  // An I/O error is turned into the code for this operation, while a full disk keeps SQLITE_FULL.
  // x_sync does the same.
  return rc != SQLITE_OK ? (rc == SQLITE_FULL ? SQLITE_FULL : SQLITE_IOERR_TRUNCATE) : real(f)->pMethods->xTruncate(real(f), size);
}
int x_sync(sqlite3_file *f, int flags) {
  int rc = fault_now(f);
  return rc != SQLITE_OK ? (rc == SQLITE_FULL ? SQLITE_FULL : SQLITE_IOERR_FSYNC) : real(f)->pMethods->xSync(real(f), flags);
}
int x_size(sqlite3_file *f, sqlite3_int64 *size) { return real(f)->pMethods->xFileSize(real(f), size); }
int x_lock(sqlite3_file *f, int l) { return real(f)->pMethods->xLock(real(f), l); }
int x_unlock(sqlite3_file *f, int l) { return real(f)->pMethods->xUnlock(real(f), l); }
int x_check(sqlite3_file *f, int *out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int x_control(sqlite3_file *f, int op, void *arg) { return real(f)->pMethods->xFileControl(real(f), op, arg); }
int x_sector(sqlite3_file *f) { return real(f)->pMethods->xSectorSize(real(f)); }
int x_device(sqlite3_file *f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
// The shared-memory calls skip fault_now, so work on the WAL index does not use up the countdown.
int x_shm_map(sqlite3_file *f, int page, int size, int extend, void volatile **p) {
  return real(f)->pMethods->xShmMap(real(f), page, size, extend, p);
}
int x_shm_lock(sqlite3_file *f, int offset, int n, int flags) { return real(f)->pMethods->xShmLock(real(f), offset, n, flags); }
void x_shm_barrier(sqlite3_file *f) { real(f)->pMethods->xShmBarrier(real(f)); }
int x_shm_unmap(sqlite3_file *f, int del) { return real(f)->pMethods->xShmUnmap(real(f), del); }

// Memory-mapped reads and writes would bypass the shim's xWrite: the shim offers
// version 2 methods (no xFetch), so SQLite reads and writes through the calls above.
const sqlite3_io_methods methods = {2,       x_close,   x_read,   x_write,   x_truncate, x_sync,       x_size,
                                    x_lock,  x_unlock,  x_check,  x_control, x_sector,   x_device,     x_shm_map,
                                    x_shm_lock, x_shm_barrier, x_shm_unmap, nullptr, nullptr};

bool ends_with(const char *name, const std::string &suffix) {
  // SQLite passes a null name for temporary files. Without the empty check, an empty suffix would
  // match every name.
  if (name == nullptr || suffix.empty()) return false;
  size_t n = std::strlen(name);
  // For "/tmp/ro.db" and "ro.db", n is 10 and the five bytes from offset 5 are compared.
  return n >= suffix.size() && std::memcmp(name + n - suffix.size(), suffix.data(), suffix.size()) == 0;
}

int x_open(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *f, int flags, int *out_flags) {
  File *file = reinterpret_cast<File *>(f);
  // The base's file lives directly behind File, in the extra space that install() adds to
  // szOsFile.
  file->real = reinterpret_cast<sqlite3_file *>(file + 1);
  file->data = (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL)) != 0;
  if ((flags & SQLITE_OPEN_MAIN_DB) && ends_with(name, read_only_suffix)) {
    // SQLITE_OPEN_CREATE goes too, since it is only valid together with READWRITE.
    flags &= ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    flags |= SQLITE_OPEN_READONLY;
  }
  int rc = base->xOpen(base, name, file->real, flags, out_flags);
  // SQLite calls xClose on any handle with non-null pMethods, even after a failed open, so a
  // failure must leave it null.
  f->pMethods = rc == SQLITE_OK && file->real->pMethods ? &methods : nullptr;
  return rc;
}
// The VFS argument is the shim itself; the base's functions must get their own struct, hence base
// in its place here and below.
int x_delete(sqlite3_vfs *, const char *name, int sync) { return base->xDelete(base, name, sync); }
int x_access(sqlite3_vfs *, const char *name, int flags, int *out) { return base->xAccess(base, name, flags, out); }
int x_full(sqlite3_vfs *, const char *name, int n, char *out) { return base->xFullPathname(base, name, n, out); }
void *x_dlopen(sqlite3_vfs *, const char *name) { return base->xDlOpen(base, name); }
void x_dlerror(sqlite3_vfs *, int n, char *out) { base->xDlError(base, n, out); }
void (*x_dlsym(sqlite3_vfs *, void *h, const char *sym))(void) { return base->xDlSym(base, h, sym); }
void x_dlclose(sqlite3_vfs *, void *h) { base->xDlClose(base, h); }
int x_random(sqlite3_vfs *, int n, char *out) { return base->xRandomness(base, n, out); }
int x_sleep(sqlite3_vfs *, int us) { return base->xSleep(base, us); }
int x_time(sqlite3_vfs *, double *t) { return base->xCurrentTime(base, t); }
int x_error(sqlite3_vfs *, int n, char *out) { return base->xGetLastError(base, n, out); }
int x_time64(sqlite3_vfs *, sqlite3_int64 *t) { return base->xCurrentTimeInt64(base, t); }

}  // namespace

void install() {
  // A second run would find the shim as the default and make it its own base, so every call would
  // recurse without end.
  if (base != nullptr) return;
  base = sqlite3_vfs_find(nullptr);
  shim = sqlite3_vfs{};
  shim.iVersion = 2;
  shim.szOsFile = static_cast<int>(sizeof(File)) + base->szOsFile;
  shim.mxPathname = base->mxPathname;
  shim.zName = "zel_fault_vfs";
  shim.xOpen = x_open;
  shim.xDelete = x_delete;
  shim.xAccess = x_access;
  shim.xFullPathname = x_full;
  shim.xDlOpen = x_dlopen;
  shim.xDlError = x_dlerror;
  shim.xDlSym = x_dlsym;
  shim.xDlClose = x_dlclose;
  shim.xRandomness = x_random;
  shim.xSleep = x_sleep;
  shim.xCurrentTime = x_time;
  shim.xGetLastError = x_error;
  shim.xCurrentTimeInt64 = x_time64;
  sqlite3_vfs_register(&shim, 1);
}

void arm(Fault fault, int after) {
  armed = fault;
  countdown = after;
}
void disarm() { armed = Fault::none; }
int refused() { return refused_count; }
void read_only(const std::string &suffix) { read_only_suffix = suffix; }

}  // namespace fault_vfs
