#pragma once
// Lock files as QLockFile makes them (ours and QSerialPort's "LCK.." files):
// the creator holds a flock() on the file for as long as it lives, and a
// takeover of a stale lock first makes "<lock>.rmlock". A run killed in the
// middle of either leaves a file behind that Qt itself only gives up after
// 30 s, or never when it is empty; these helpers clear them at once.
#include <string>

namespace kv {

// Removes `lockPath` and "<lockPath>.rmlock" where no living process holds
// them. A file that names a living process on this host, or another host, or
// that someone holds a flock() on, is left alone. Returns an empty text, or
// why a dead program's file could not be removed.
std::string ClearDeadLock(const std::string& lockPath);

// The process id a lock file names, or 0 when it names none on this host.
long LockHolderPid(const std::string& lockPath);

// The "LCK.." file QSerialPort locks a device with; empty when it has none.
std::string SerialLockFilePath(const std::string& devicePath);

}  // namespace kv
