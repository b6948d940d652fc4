/*
 * Runs the program with its calls traced, and turns an Outcome, a path and a folder's names into a
 * GoogleTest result. Both refusal checks go through compareRefusal, which enters status, signal
 * and both streams into one Differences. refusedUnchanged adds the file's content and the folder's
 * names before it takes the result, so one failure message lists every mismatch.
 */
#include "tests/ProgramChecks.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tests/TempFiles.h"

namespace program_run {

const std::string& program() { return reachableCopy(SUDOKU_SOLVE_BINARY); }

std::vector<std::string> callTrace(const std::vector<std::string>& args,
                                   std::vector<std::string> settings,
                                   bool asNobody) {
  const temp_files::TempDir traceDir;
  const std::string trace = traceDir.file("trace");
  settings.push_back("FAULT_TRACE=" + trace);
  const Outcome r = run(program(), args, withFaults(settings, asNobody));
  // A failed run only marks the test as failed; whatever the trace file holds is still read and
  // returned.
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> calls;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) calls.push_back(line);
  return calls;
}

std::size_t stepOf(const std::vector<std::string>& calls,
                   const std::string& after, const std::string& call) {
  bool seen = after.empty();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // Tested before after is noted, so one entry cannot serve as both: in {a, b, a}, after a and
    // call a give 3, not 1.
    if (seen && calls[i] == call) return i + 1;
    if (calls[i] == after) seen = true;
  }
  return 0;
}

namespace {

// Collects what differs from what a check expects.
class Differences {
 public:
  // T is deduced from both values, so their types must match exactly; compareRefusal wraps its
  // literal in std::string for this.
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
  // Without a slash, npos + 1 wraps to 0 and the whole path is the name; "a/b" gives folder "a"
  // and name "b".
  if (folderHolds.empty()) folderHolds.push_back(path.substr(slash + 1));
  // Vectors compare in order, so the caller's names are sorted first.
  std::sort(folderHolds.begin(), folderHolds.end());
  Differences differences;
  compareRefusal(r, path, &differences);
  differences.compare("content", temp_files::readFile(path), content);
  differences.compare("folder", temp_files::names(folder), folderHolds);
  return differences.result();
}

struct stat statOf(const std::string& path) {
  struct stat info {};
  // Describes a symbolic link itself, not its target. On failure the zeroed struct is still
  // returned and the test runs on.
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

}  // namespace program_run
