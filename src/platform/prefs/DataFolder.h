#pragma once
// Where the game keeps its files: $XDG_DATA_HOME/pobo, else ~/.local/share/pobo.
// The folder is created (with its parents, mode 0700) on every call if it is missing.
// Thread-safe.
#include <string>

namespace pobo {

std::string dataFolder();

// Points dataFolder() at path instead (tests, --data options); an empty path restores the default.
void setDataFolder(const std::string& path);

// mkdir -p; new folders get mode 0700. True when the folder exists afterwards.
bool createFolders(const std::string& path);

}  // namespace pobo
