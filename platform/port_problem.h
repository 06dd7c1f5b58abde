#pragma once
// Why a serial port did not open, told so that a user can act on it: the
// port is missing (the ports that exist are listed), the user may not open
// it (the group that owns it is named), or another program holds it.
#include <string>
#include <vector>

namespace kv {

struct PortFacts {
  bool exists = false;
  // What the path is when it is no character device ("a regular file", "a folder" ...).
  std::string notDevice;
  bool permitted = true;  // the user may read and write the device
  std::string group;      // the group that owns the device
  // The program that holds the device locked, when the system tells.
  std::string holder;
  long holderPid = 0;
};

// The device a port name opens, for the open and for every check: a name
// without a folder is looked up in /dev, a relative path in the current folder.
std::string PortDevicePath(const std::string& name);
// What the file system says about the device, and who holds its lock.
PortFacts LookAtPort(const std::string& devicePath);
// The process holding a flock() on the file with this device and inode
// number, from the lines of /proc/locks; 0 when none does.
long FlockHolder(const std::string& procLocks, unsigned long long dev, unsigned long long inode);
// One line for a port that did not open; `existing` names the ports found.
std::string PortOpenProblem(const std::string& name, const PortFacts& facts, const std::vector<std::string>& existing);

}  // namespace kv
