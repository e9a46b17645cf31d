// The settings reader on any arguments and environment: one line per argument, lines
// "NAME=value" after a blank line are the environment, and "--settings" names a file that
// holds the input itself.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string file = (std::filesystem::temp_directory_path() /
                                   ("pobo_fuzz_settings_" + std::to_string(getpid()) + ".json"))
                                      .string();
  std::string input(reinterpret_cast<const char*>(data), size);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << input;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  bool inEnv = false;
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    std::string line = input.substr(start, end - start);
    if (line.empty()) {
      inEnv = true;
    } else if (inEnv) {
      auto eq = line.find('=');
      if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
    } else {
      args.push_back(line == "@file" ? file : line);
    }
    start = end + 1;
  }
  pobo::Settings settings;
  std::vector<std::string> rest;
  std::string error;
  pobo::Settings::load(
      args,
      [&](const std::string& name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
      },
      settings, rest, error);
  return 0;
}
