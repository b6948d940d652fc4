#include "tests/ProgramChecks.h"

#include <algorithm>
#include <sstream>

#include "tests/TempFiles.h"

namespace program_run {
namespace {

// Collects what differs from what a check expects.
class Differences {
 public:
  template <typename T>
  void compare(const char* what, const T& actual, const T& expected) {
    if (actual == expected) return;
    text << "\n  " << what << ": " << testing::PrintToString(actual)
         << ", expected " << testing::PrintToString(expected);
  }
  testing::AssertionResult result() const {
    if (text.str().empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << text.str();
  }

 private:
  std::ostringstream text;
};

void compareRefusal(const Outcome& r, const std::string& path,
                    Differences* differences) {
  differences->compare("status", r.status, 1);
  differences->compare("signal", r.signal, 0);
  differences->compare("stdout", r.out, std::string("Solving...\n"));
  differences->compare("stderr", r.err, writeError(path));
}

}  // namespace

std::string writeError(const std::string& path) {
  return "Error: Could not write to " + path + "\n";
}

testing::AssertionResult refused(const Outcome& r, const std::string& path) {
  Differences differences;
  compareRefusal(r, path, &differences);
  return differences.result();
}

testing::AssertionResult refusedUnchanged(
    const Outcome& r, const std::string& path, const std::string& content,
    std::vector<std::string> folderHolds) {
  const std::size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : path.substr(0, slash);
  if (folderHolds.empty()) folderHolds.push_back(path.substr(slash + 1));
  std::sort(folderHolds.begin(), folderHolds.end());
  Differences differences;
  compareRefusal(r, path, &differences);
  differences.compare("content", temp_files::readFile(path), content);
  differences.compare("folder", temp_files::names(folder), folderHolds);
  return differences.result();
}

struct stat statOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

}  // namespace program_run
