#include "platform/port_problem.h"

#include "base/texts.h"

#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kv {

std::string PortDevicePath(const std::string& name) {
#ifdef _WIN32
  return name;
#else
  return name.find('/') == std::string::npos ? "/dev/" + name : name;
#endif
}

PortFacts LookAtPort(const std::string& devicePath) {
  PortFacts facts;
#ifdef _WIN32
  (void)devicePath;
  facts.exists = true;
#else
  struct stat st {};
  if (::stat(devicePath.c_str(), &st) != 0) return facts;
  facts.exists = true;
  facts.permitted = ::access(devicePath.c_str(), R_OK | W_OK) == 0;
  if (const group* g = ::getgrgid(st.st_gid))
    facts.group = g->gr_name;
  else
    facts.group = std::to_string(st.st_gid);
#endif
  return facts;
}

std::string PortOpenProblem(const std::string& name, const PortFacts& facts, const std::vector<std::string>& existing) {
  if (!facts.exists) {
    if (existing.empty()) return LoadText(5464, {name});
    std::string list;
    for (const auto& e : existing) list += (list.empty() ? "" : ", ") + e;
    return LoadText(5463, {name, list});
  }
  if (!facts.permitted) return LoadText(5465, {name, facts.group});
  return LoadText(5466, {name});
}

}  // namespace kv
