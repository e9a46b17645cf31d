// Where platform code may be included: SDL only by the desktop front-end and the app, curl only
// by net/, SQLite by the cloud and the preferences store, Boost by the cloud; cpp-httplib by
// nothing that ships. Nothing outside app/ includes app/, and only the app includes desktop/.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pobo {
namespace {

namespace fs = std::filesystem;

// Anchored at the start of the line, so an include inside a // comment does not count. The SDL2/
// folder is optional and the rest of the name is free: <SDL.h> and "SDL_mixer.h" match alike,
// whichever bracket or quote is used.
const std::regex kSdl(R"(^\s*#\s*include\s*[<"](SDL2/)?SDL[A-Za-z0-9_]*\.h[>"])");

struct Rule {
  const char* what;
  std::regex include;
  // An empty list allows the header nowhere, as for cpp-httplib.
  std::vector<std::string> allowed;  // folders below the repository, with a trailing '/'
};

std::vector<Rule> rules() {
  // The target is pasted into the pattern as regex text, so a dot in a file name has to be
  // escaped. A folder target such as curl/ matches whatever follows it; a file target carries its
  // own closing bracket or quote, so a longer name does not match.
  auto inc = [](const char* target) {
    return std::regex(std::string(R"(^\s*#\s*include\s*[<"])") + target);
  };
  return {
      {"SDL", kSdl, {"src/desktop/", "src/app/"}},
      {"curl", inc("curl/"), {"src/net/"}},
      {"SQLite", inc(R"(sqlite3\.h[>"])"), {"cloud/", "src/platform/prefs/"}},
      {"Boost", inc("boost/"), {"cloud/"}},
      {"cpp-httplib", inc(R"(httplib\.h[>"])"), {}},
      {"app/", inc("app/"), {"src/app/"}},
      {"desktop/", inc("desktop/"), {"src/desktop/", "src/app/"}},
  };
}

std::string sourceDir() {
  const char* dir = std::getenv("POBO_SOURCE_DIR");
  return dir ? dir : "";
}

TEST(SourceRules, PlatformCodeStaysInItsFolders) {
  const fs::path root = sourceDir();
  // Stops a run without a usable source folder before the directory iterator below would throw.
  ASSERT_TRUE(fs::is_directory(root / "src")) << "POBO_SOURCE_DIR=" << root;
  const std::vector<Rule> all = rules();
  int scanned = 0;
  std::vector<std::string> offenders;
  for (const char* top : {"src", "cloud"}) {
    for (auto& e : fs::recursive_directory_iterator(root / top)) {
      if (!e.is_regular_file()) continue;
      auto ext = e.path().extension().string();
      if (ext != ".h" && ext != ".cpp" && ext != ".hpp" && ext != ".cc") continue;
      // Relative to the repository, because the allowed folders are written that way.
      const std::string rel = fs::relative(e.path(), root).string();
      ++scanned;
      std::ifstream in(e.path());
      std::string line;
      while (std::getline(in, line)) {
        for (const Rule& r : all) {
          if (!std::regex_search(line, r.include)) continue;
          bool allowed = false;
          // A find at position 0 is a prefix test. The trailing '/' keeps src/app/ from also
          // allowing a sibling such as src/apple/.
          for (const auto& folder : r.allowed) allowed = allowed || rel.rfind(folder, 0) == 0;
          if (!allowed) offenders.push_back(std::string(r.what) + " in " + rel + ": " + line);
        }
      }
    }
  }
  // A scan that visits hardly any files would find no offenders and pass, so a minimum number of
  // files is required.
  EXPECT_GT(scanned, 100);
  EXPECT_TRUE(offenders.empty()) << [&] {
    std::string s;
    for (auto& o : offenders) s += o + "\n";
    return s;
  }();
}

TEST(SourceRules, TheRulesCatchEverySpelling) {
  for (const char* line : {"#include <SDL.h>", "#include <SDL2/SDL_ttf.h>",
                           "  # include \"SDL_mixer.h\"", "#include <SDL_image.h>"})
    EXPECT_TRUE(std::regex_search(std::string(line), kSdl)) << line;
  // Neither may match: in the first, desktop/ stands where SDL has to begin; in the second, the //
  // comes before the #.
  for (const char* line :
       {"#include \"desktop/SdlHandles.h\"", "// #include <SDL.h> is for desktop/"})
    EXPECT_FALSE(std::regex_search(std::string(line), kSdl)) << line;

  struct Case {
    const char* rule;
    const char* line;
    bool caught;
  } cases[] = {
      {"curl", "#include <curl/curl.h>", true},
      {"curl", "#include \"net/CurlTransport.h\"", false},
      {"SQLite", "#include <sqlite3.h>", true},
      {"SQLite", "#include \"cloud/Sqlite.h\"", false},
      {"Boost", "#  include <boost/beast/http.hpp>", true},
      {"cpp-httplib", "#include <httplib.h>", true},
      {"app/", "#include \"app/Settings.h\"", true},
      {"app/", "#include \"headless/app_stub.h\"", false},
      {"desktop/", "#include \"desktop/DesktopServices.h\"", true},
      {"desktop/", "// see desktop/Renderer.h", false},
  };
  const std::vector<Rule> all = rules();
  for (const auto& c : cases) {
    // Rules are looked up by their label. Without this flag a renamed or removed rule would skip
    // its cases and the test would still pass.
    bool found = false;
    for (const Rule& r : all)
      if (std::string(r.what) == c.rule) {
        found = true;
        EXPECT_EQ(std::regex_search(std::string(c.line), r.include), c.caught) << c.line;
      }
    EXPECT_TRUE(found) << c.rule;
  }
}

}  // namespace
}  // namespace pobo
