// Linked into every test: the process starts as a first start on a machine does, with an empty
// per-user cache folder of its own, which the programs it starts inherit. Without it a font kept
// by one test, or by the last run, would change what the next one sees.
#ifndef _WIN32
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class FreshCacheHome {
  public:
    FreshCacheHome() {
        const char* temp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(temp != nullptr && *temp != '\0' ? temp : "/tmp") + "/zavlo-cache-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) return;
        path_ = pattern;
        setenv("XDG_CACHE_HOME", path_.c_str(), 1);
    }
    ~FreshCacheHome() {
        if (path_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    FreshCacheHome(const FreshCacheHome&) = delete;
    FreshCacheHome& operator=(const FreshCacheHome&) = delete;

  private:
    std::string path_;
};

const FreshCacheHome fresh_cache_home;

}  // namespace
#endif
