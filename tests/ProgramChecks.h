// Checks of a run's outcome that the end-to-end tests share. Apart from the
// rest of the test support because they need GoogleTest, which the fuzz
// targets built on that support do without.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/ProgramRun.h"
#include "tests/TempFiles.h"

namespace program_run {

// The built program, copied once where every user may run it (see
// reachableCopy).
const std::string& program();

// The calls the fault injection library wraps (see FaultInjection.cpp), in
// order, as a run of program() on args with settings makes them; the run
// must succeed.
std::vector<std::string> callTrace(const std::vector<std::string>& args,
                                   std::vector<std::string> settings = {},
                                   bool asNobody = false);

// The number (from 1) of the first call named call after the first one
// named after (from the start, when after is empty), or 0.
std::size_t stepOf(const std::vector<std::string>& calls,
                   const std::string& after, const std::string& call);

// What the program prints on standard error when it cannot write path.
std::string writeError(const std::string& path);

// Whether the run refused to write path: status 1, "Solving...\n" on
// standard output and writeError(path) on standard error. On failure the
// message says which of them differ, and how.
testing::AssertionResult refused(const Outcome& r, const std::string& path);

// Whether the run refused to write path and left it alone: as refused(),
// with path still holding content, and its folder holding exactly the names
// folderHolds (by default path's own name alone).
testing::AssertionResult refusedUnchanged(
    const Outcome& r, const std::string& path, const std::string& content,
    std::vector<std::string> folderHolds = {});

// The lstat of path; a failure to take it fails the test.
struct stat statOf(const std::string& path);

// A test that needs root (to give files away, mount, or set trusted and
// security attributes), with a fresh folder; skipped for other users.
class AsRootTest : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  }
  temp_files::TempDir dir;
};

}  // namespace program_run
