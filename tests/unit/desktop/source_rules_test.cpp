// The engine and the game stay free of SDL: only the desktop front-end and the app talk to it.
#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "desktop_support.h"

namespace pobo {
namespace {

namespace fs = std::filesystem;

TEST(SourceRules, NoSdlIncludeOutsideDesktopAndApp) {
  fs::path src = fs::path(test::sourceDir()) / "src";
  ASSERT_TRUE(fs::is_directory(src));
  // The start anchor keeps commented-out includes from matching, and the name must begin with SDL
  // right after the bracket or quote, or after SDL2/. The next test holds its own copy of this
  // pattern; change both together.
  const std::regex sdl(R"(^\s*#\s*include\s*[<"](SDL2/)?SDL[A-Za-z0-9_]*\.h[>"])");
  int scanned = 0;
  std::vector<std::string> offenders;
  for (auto& e : fs::recursive_directory_iterator(src)) {
    if (!e.is_regular_file()) continue;
    auto ext = e.path().extension().string();
    if (ext != ".h" && ext != ".cpp" && ext != ".hpp" && ext != ".cc") continue;
    auto rel = fs::relative(e.path(), src).string();
    // rfind with position 0 is a prefix test: app/x.cpp is allowed, platform/app/x.cpp is not.
    bool allowed = rel.rfind("desktop/", 0) == 0 || rel.rfind("app/", 0) == 0;
    ++scanned;
    std::ifstream in(e.path());
    std::string line;
    while (std::getline(in, line))
      if (std::regex_search(line, sdl) && !allowed) offenders.push_back(rel + ": " + line);
  }
  // Without this, a wrong folder or filter would scan nothing and still pass.
  EXPECT_GT(scanned, 50);
  EXPECT_TRUE(offenders.empty()) << [&] {
    std::string s;
    for (auto& o : offenders) s += o + "\n";
    return s;
  }();
}

TEST(SourceRules, TheRuleCatchesEverySpelling) {
  const std::regex sdl(R"(^\s*#\s*include\s*[<"](SDL2/)?SDL[A-Za-z0-9_]*\.h[>"])");
  for (const char* line : {"#include <SDL.h>", "#include <SDL2/SDL_ttf.h>",
                           "  # include \"SDL_mixer.h\"", "#include <SDL_image.h>"})
    EXPECT_TRUE(std::regex_search(std::string(line), sdl)) << line;
  // The first line has a folder between the quote and the name, and the second starts with
  // slashes, so neither may match.
  for (const char* line :
       {"#include \"desktop/SdlHandles.h\"", "// #include <SDL.h> is for desktop/"})
    EXPECT_FALSE(std::regex_search(std::string(line), sdl)) << line;
}

}  // namespace
}  // namespace pobo
