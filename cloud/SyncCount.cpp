/*
 * Puts a forwarding layer (an SQLite VFS) in front of the default one and counts the sync calls
 * passing through it. countFileSyncs() fills the layer's table and registers it as the default.
 * From then on vOpen opens the real file behind our own header, and the f functions forward each
 * file call to it. The v functions forward the calls that concern no open file. fSync alone adds
 * to the counter, which fileSyncs() reads.
 */
#include "cloud/SyncCount.h"

#include <sqlite3.h>

#include <atomic>
#include <mutex>

namespace pobo::cloud {
namespace {

// Syncs can come from several threads. Relaxed order is enough, as no other data is published
// through this number.
std::atomic<uint64_t> syncs{0};
sqlite3_vfs* base = nullptr;
// SQLite keeps the pointer it is given at registration, so this must live as long as the process.
sqlite3_vfs counting;

// Our file, with the default layer's file right behind it in the same allocation.
struct File {
  // Must stay the first member: SQLite hands back a sqlite3_file* that is cast to File*.
  sqlite3_file head;
  // One File past this is the first byte behind the header. That room exists only because szOsFile
  // is enlarged in countFileSyncs().
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};
sqlite3_file* real(sqlite3_file* f) {
  return reinterpret_cast<File*>(f)->real();
}
const sqlite3_io_methods* m(sqlite3_file* f) {
  return real(f)->pMethods;
}

int fClose(sqlite3_file* f) {
  return m(f)->xClose(real(f));
}
int fRead(sqlite3_file* f, void* p, int n, sqlite3_int64 at) {
  return m(f)->xRead(real(f), p, n, at);
}
int fWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 at) {
  return m(f)->xWrite(real(f), p, n, at);
}
int fTruncate(sqlite3_file* f, sqlite3_int64 size) {
  return m(f)->xTruncate(real(f), size);
}
int fSync(sqlite3_file* f, int flags) {
  const int rc = m(f)->xSync(real(f), flags);
  // Counted after the call whatever its result, so a failed sync counts as well.
  syncs.fetch_add(1, std::memory_order_relaxed);
  return rc;
}
int fFileSize(sqlite3_file* f, sqlite3_int64* size) {
  return m(f)->xFileSize(real(f), size);
}
int fLock(sqlite3_file* f, int level) {
  return m(f)->xLock(real(f), level);
}
int fUnlock(sqlite3_file* f, int level) {
  return m(f)->xUnlock(real(f), level);
}
int fCheckReservedLock(sqlite3_file* f, int* out) {
  return m(f)->xCheckReservedLock(real(f), out);
}
int fFileControl(sqlite3_file* f, int op, void* arg) {
  return m(f)->xFileControl(real(f), op, arg);
}
int fSectorSize(sqlite3_file* f) {
  return m(f)->xSectorSize(real(f));
}
int fDeviceCharacteristics(sqlite3_file* f) {
  return m(f)->xDeviceCharacteristics(real(f));
}
int fShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** p) {
  // Our method table claims version 3 for every file, so SQLite may call this for a real file with
  // an older, shorter table. Reading xShmMap from that one would go past its end.
  if (m(f)->iVersion < 2) return SQLITE_IOERR;
  return m(f)->xShmMap(real(f), region, size, extend, p);
}
int fShmLock(sqlite3_file* f, int offset, int n, int flags) {
  if (m(f)->iVersion < 2) return SQLITE_IOERR;
  return m(f)->xShmLock(real(f), offset, n, flags);
}
void fShmBarrier(sqlite3_file* f) {
  if (m(f)->iVersion >= 2) m(f)->xShmBarrier(real(f));
}
int fShmUnmap(sqlite3_file* f, int deleteFlag) {
  if (m(f)->iVersion < 2) return SQLITE_OK;
  return m(f)->xShmUnmap(real(f), deleteFlag);
}
int fFetch(sqlite3_file* f, sqlite3_int64 at, int n, void** p) {
  // A null pointer with SQLITE_OK tells SQLite that the page is not mapped, and it reads the page
  // with xRead instead.
  if (m(f)->iVersion < 3) {
    *p = nullptr;
    return SQLITE_OK;
  }
  return m(f)->xFetch(real(f), at, n, p);
}
int fUnfetch(sqlite3_file* f, sqlite3_int64 at, void* p) {
  if (m(f)->iVersion < 3) return SQLITE_OK;
  return m(f)->xUnfetch(real(f), at, p);
}

const sqlite3_io_methods methods = {3,
                                    fClose,
                                    fRead,
                                    fWrite,
                                    fTruncate,
                                    fSync,
                                    fFileSize,
                                    fLock,
                                    fUnlock,
                                    fCheckReservedLock,
                                    fFileControl,
                                    fSectorSize,
                                    fDeviceCharacteristics,
                                    fShmMap,
                                    fShmLock,
                                    fShmBarrier,
                                    fShmUnmap,
                                    fFetch,
                                    fUnfetch};

int vOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  auto* file = reinterpret_cast<File*>(f);
  // Cleared first, so that an open which fails without setting the real file's methods leaves ours
  // unset too and SQLite does not call fClose.
  file->head.pMethods = nullptr;
  // The base layer gets itself as the first argument, not our layer, because it may look up its
  // own data there.
  const int rc = base->xOpen(base, name, file->real(), flags, outFlags);
  // SQLite closes a file whose methods are set, even after a failed open.
  if (file->real()->pMethods) file->head.pMethods = &methods;
  return rc;
}
int vDelete(sqlite3_vfs*, const char* name, int syncDir) {
  return base->xDelete(base, name, syncDir);
}
int vAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
  return base->xAccess(base, name, flags, out);
}
int vFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return base->xFullPathname(base, name, n, out);
}
void* vDlOpen(sqlite3_vfs*, const char* name) {
  return base->xDlOpen(base, name);
}
void vDlError(sqlite3_vfs*, int n, char* out) {
  base->xDlError(base, n, out);
}
void (*vDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return base->xDlSym(base, handle, symbol);
}
void vDlClose(sqlite3_vfs*, void* handle) {
  base->xDlClose(base, handle);
}
int vRandomness(sqlite3_vfs*, int n, char* out) {
  return base->xRandomness(base, n, out);
}
int vSleep(sqlite3_vfs*, int micros) {
  return base->xSleep(base, micros);
}
int vCurrentTime(sqlite3_vfs*, double* out) {
  return base->xCurrentTime(base, out);
}
int vGetLastError(sqlite3_vfs*, int n, char* out) {
  return base->xGetLastError ? base->xGetLastError(base, n, out) : 0;
}
int vCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  return base->xCurrentTimeInt64(base, out);
}

}  // namespace

void countFileSyncs() {
  static std::once_flag once;
  std::call_once(once, [] {
    base = sqlite3_vfs_find(nullptr);
    // vCurrentTimeInt64 calls a method that exists from version 2 on. With an older or no default
    // layer nothing is installed and the count stays 0.
    if (!base || base->iVersion < 2) return;
    counting = sqlite3_vfs{};
    counting.iVersion = 2;
    // SQLite allocates this many bytes for each open file: our header, then what the base layer
    // needs for its own.
    counting.szOsFile = static_cast<int>(sizeof(File)) + base->szOsFile;
    counting.mxPathname = base->mxPathname;
    counting.zName = "pobo-sync-count";
    counting.xOpen = vOpen;
    counting.xDelete = vDelete;
    counting.xAccess = vAccess;
    counting.xFullPathname = vFullPathname;
    counting.xDlOpen = vDlOpen;
    counting.xDlError = vDlError;
    counting.xDlSym = vDlSym;
    counting.xDlClose = vDlClose;
    counting.xRandomness = vRandomness;
    counting.xSleep = vSleep;
    counting.xCurrentTime = vCurrentTime;
    counting.xGetLastError = vGetLastError;
    counting.xCurrentTimeInt64 = vCurrentTimeInt64;
    // Comes last, when the table is complete, since other threads can use the layer from here on.
    // The 1 makes it the default.
    sqlite3_vfs_register(&counting, 1);
  });
}

uint64_t fileSyncs() {
  return syncs.load(std::memory_order_relaxed);
}

}  // namespace pobo::cloud
