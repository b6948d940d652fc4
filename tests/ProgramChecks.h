// Checks of a run's outcome that the end-to-end tests share. Apart from the
// rest of the test support because they need GoogleTest, which the fuzz
// targets built on that support do without.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ProgramRun.h"

namespace program_run {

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

}  // namespace program_run
