/*
 * Works out, for a serial port that did not open, a message the user can act on. PortDevicePath
 * turns a name into the device path that the open and all checks use. LookAtPort gathers facts
 * from stat, access, the group database and /proc/locks. PortOpenProblem turns those facts into
 * one line, testing in a fixed order: missing, not a device, not permitted, held by a process,
 * otherwise a general failure. On Windows the name passes through unchanged and the port counts as
 * existing, so only the general message can result there.
 */
#include "platform/port_problem.h"

#include "base/atomic_file.h"
#include "base/texts.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace kv {

std::string PortDevicePath(const std::string& name) {
#ifdef _WIN32
  return name;
#else
  // "ttyUSB0" becomes "/dev/ttyUSB0"; "/dev/ttyS1" and "" stay as they are.
  if (name.empty() || name.front() == '/') return name;
  if (name.find('/') == std::string::npos) return "/dev/" + name;
  // A path like "late/p" is the user's, from the current folder; made absolute
  // so that the open (which would look it up under /dev/) finds the same file.
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(name, ec);
  // If the current folder cannot be read, the name is kept as given. Normalising turns "a/../p"
  // into "p" under the current folder.
  return ec ? name : full.lexically_normal().string();
#endif
}

long FlockHolder(const std::string& procLocks, unsigned long long dev, unsigned long long inode) {
#ifdef _WIN32
  (void)procLocks;
  (void)dev;
  (void)inode;
  return 0;
#else
  // "1: FLOCK  ADVISORY  WRITE 4711 00:19:5 0 EOF"; blocked waiters ("->") are not holders.
  std::istringstream lines(procLocks);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string number, kind, mode, access, where;
    long pid = 0;
    // Only flock() locks count; POSIX and other lock kinds are skipped, as is any line that does
    // not parse.
    if (!(f >> number >> kind) || kind == "->" || kind != "FLOCK") continue;
    if (!(f >> mode >> access >> pid >> where)) continue;
    unsigned int major = 0, minor = 0;
    unsigned long long ino = 0;
    // The location field is hexadecimal major and minor numbers, then a decimal inode: "00:19:5"
    // gives major 0, minor 25 and inode 5, matched against makedev(0, 25).
    if (std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &ino) != 3) continue;
    if (ino == inode && ::makedev(major, minor) == dev && pid > 0) return pid;
  }
  return 0;
#endif
}

PortFacts LookAtPort(const std::string& devicePath) {
  PortFacts facts;
#ifdef _WIN32
  (void)devicePath;
  facts.exists = true;
#else
  struct stat st {};
  // Any stat failure, not only a missing file, leaves exists false.
  if (::stat(devicePath.c_str(), &st) != 0) return facts;
  facts.exists = true;
  if (!S_ISCHR(st.st_mode)) {
    // permitted stays true for a non-device, so the not-a-device message is chosen over the
    // permission one.
    facts.notDevice = S_ISREG(st.st_mode) ? "a regular file" : NotRegularFileKind(devicePath);
    return facts;
  }
  facts.permitted = ::access(devicePath.c_str(), R_OK | W_OK) == 0;
  // Falls back to the numeric group id when the group database has no entry.
  if (const group* g = ::getgrgid(st.st_gid))
    facts.group = g->gr_name;
  else
    facts.group = std::to_string(st.st_gid);
  // An unreadable /proc/locks gives empty text, and so no holder.
  std::ifstream locks("/proc/locks");
  std::stringstream text;
  text << locks.rdbuf();
  facts.holderPid = FlockHolder(text.str(), st.st_dev, st.st_ino);
  if (facts.holderPid > 0) {
    std::ifstream comm("/proc/" + std::to_string(facts.holderPid) + "/comm");
    std::getline(comm, facts.holder);
    // The holder's pid is still reported when its command name cannot be read.
    if (facts.holder.empty()) facts.holder = "?";
  }
#endif
  return facts;
}

std::string PortOpenProblem(const std::string& name, const PortFacts& facts, const std::vector<std::string>& existing) {
  if (!facts.exists) {
    if (existing.empty()) return LoadText(5464, {name});
    std::string list;
    // Names are joined with ", ", with no separator before the first.
    for (const auto& e : existing) list += (list.empty() ? "" : ", ") + e;
    return LoadText(5463, {name, list});
  }
  if (!facts.notDevice.empty()) return LoadText(5746, {name, facts.notDevice});
  if (!facts.permitted) return LoadText(5465, {name, facts.group});
  if (facts.holderPid > 0) return LoadText(5471, {name, facts.holder, std::to_string(facts.holderPid)});
  return LoadText(5466, {name});
}

}  // namespace kv
