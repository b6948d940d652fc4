// Runs the built sudoku-solve as a child process, for the end-to-end tests.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace program_run {

constexpr uid_t kNobody = 65534;

// What a run printed and how it ended.
struct Outcome {
  int status = -1;  // exit status, or -1 when it did not exit
  int signal = 0;   // the signal that ended it, if one did
  std::string out, err;
  long maxRssKb = 0;  // its peak memory, counting what this process held
                     // resident when it forked
};

struct RunOptions {
  bool asNobody = false;                 // drop root for the run
  rlim_t fileSizeLimit = RLIM_INFINITY;  // bytes any write may reach
  std::vector<std::string> env;          // NAME=value added to its environment
  std::string cwd;                       // folder to run in, if not this one
};

// Runs binary with args and waits for it. Its standard streams are pipes,
// which a file size limit does not touch.
Outcome run(const std::string& binary, const std::vector<std::string>& args,
            const RunOptions& options = {});

// Options that preload the fault injection library with the given settings
// (NAME=value, see FaultInjection.cpp).
RunOptions withFaults(std::vector<std::string> settings, bool nobody = false,
                      const std::string& library = FAULT_INJECTION_LIBRARY);

}  // namespace program_run
