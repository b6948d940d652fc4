// Runs the built sudoku-solve as a child process, for the end-to-end tests:
// either to its end in one call (run), or as a Child that the test starts,
// holds, reads or signals and then waits for.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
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
  bool timedOut = false;  // killed at its time limit
};

// How the child's standard output or error is set up.
enum class Stream {
  kPipe,      // a pipe read by the test
  kFullPipe,  // a pipe already full, so the first write blocks
  kNoReader,  // a pipe whose reading end is closed
  kClosed,    // the descriptor is closed
};

struct RunOptions {
  bool asNobody = false;  // drop root for the run
  uid_t asUser = 0;       // else, when not 0: drop root to this user and the
                          // group of the same number
  rlim_t fileSizeLimit = RLIM_INFINITY;  // bytes any write may reach
  std::vector<std::string> env;          // NAME=value added to its environment
  std::string cwd;  // folder to run in, if not this one ...
  int cwdFd = -1;   // ... or the folder open as this descriptor
  Stream out = Stream::kPipe;
  Stream err = Stream::kPipe;
  bool closeInput = false;  // standard input closed
  int fd3 = -1;             // given to the program as descriptor 3
  // Killed with SIGKILL if it still runs this long after its start, so
  // that a run that hangs fails instead; none when zero.
  std::chrono::milliseconds timeLimit{0};
};

// Options of a run as nobody, with an optional file size limit.
RunOptions asNobody(rlim_t fileSizeLimit = RLIM_INFINITY);

// A copy of file (the program, or a library it loads), made once, in a
// temporary folder every user may enter, under its own name or name: a run
// as another user cannot reach a build tree that sits where only its owner
// may. Such a run gets the shared solver library's copy there too.
const std::string& reachableCopy(const std::string& file,
                                 const std::string& name = "");

// Options that preload the fault injection library with the given settings
// (NAME=value, see FaultInjection.cpp); for a run as nobody, its
// reachableCopy.
RunOptions withFaults(std::vector<std::string> settings, bool nobody = false,
                      const std::string& library = FAULT_INJECTION_LIBRARY);

// A run of the program, started by the constructor. The destructor kills it
// if it still runs, and waits for it.
class Child {
 public:
  // Starts binary with args; started() answers false if it could not be
  // forked. A child that cannot set itself up exits with a status from 120.
  Child(const std::string& binary, const std::vector<std::string>& args,
        const RunOptions& options = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Reads standard output until the program has printed text; false if it
  // ended or closed the stream first.
  bool waitFor(const std::string& text);

  // Reads what standard output holds now, without waiting; what the program
  // printed so far is then in printed().
  void readAvailable();
  const std::string& printed() const { return printed_; }

  // Reads standard output up to and including text, then closes it; what
  // it read is not kept for finish().
  void readUpToThenClose(const std::string& text);

  // Waits (up to 20 s) until the program is in a write to its standard
  // output, where a full pipe holds it: it has read the puzzle and not yet
  // written the file. False if that does not happen.
  bool blockedWritingOutput() const;

  // Sends signal to the program, if it has not been waited for yet.
  void send(int signal);

  // Reads what the program prints until it ends (the filler of a full pipe
  // left out), then waits for it. Answers what it printed from its start.
  // A program still running at its time limit is killed there.
  Outcome finish();

 private:
  void closeOut();
  // Reads both streams until they close and the program has ended, its
  // standard error into err; false if the deadline came first.
  bool endsByDeadline(std::string* err);

  pid_t pid_ = -1;
  bool limited = false;
  std::chrono::steady_clock::time_point deadline;
  int outFd = -1, errFd = -1;
  bool fullPipe = false;
  std::string printed_;
};

// Runs binary with args and waits for it. Its standard streams are pipes,
// unless the options say otherwise.
Outcome run(const std::string& binary, const std::vector<std::string>& args,
            const RunOptions& options = {});

}  // namespace program_run
