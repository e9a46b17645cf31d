#pragma once
// This process's memory as the kernel counts it, for the figures of tests and benchmarks.
#include <fstream>
#include <string>

namespace pobo::test {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); 0 when it cannot be read.
inline long statusKb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return 0;
}
inline long residentKb() {
  return statusKb("VmRSS");
}
inline long peakResidentKb() {
  return statusKb("VmHWM");
}

}  // namespace pobo::test
