// Runs of the program stepped through its system calls under ptrace, so
// that a test can act while the program stands at the entry of its k-th call
// after a given point, then let it run on untraced to its end.
//
// Calling sequence: construct (the program runs until its standard output
// holds the start text); step() k times; act on the files, send() a signal
// or kill(); resume() where needed and finish(). A watchdog kills a run that
// is not over by its time limit, which timedOut() then tells.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/ProgramRun.h"

namespace program_run {

// Kills a process that is still there after a time limit. Its owner must not
// reap the process before the watchdog is gone, so that its number cannot
// name another process meanwhile.
class Watchdog {
 public:
  Watchdog(pid_t pid, std::chrono::milliseconds limit);
  // Stops watching.
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Whether the limit passed and the process was killed.
  bool fired() const;

 private:
  struct State;
  std::unique_ptr<State> state;
};

class SteppedRun {
 public:
  // Starts binary with args, its standard output a full pipe, and attaches
  // to it (the program then dies with this process) once it waits to write
  // there; runs it until its standard output holds start, stopping it at the
  // exit of the call that wrote that. Before its first write to standard
  // output, the program runs untraced. When that fails, stopped() is false
  // and problem() says why; untraceable() tells when ptrace was refused.
  SteppedRun(const std::string& binary, const std::vector<std::string>& args,
             RunOptions options, const std::string& start,
             std::chrono::milliseconds limit);
  // Kills the program if it still runs.
  ~SteppedRun();
  SteppedRun(const SteppedRun&) = delete;
  SteppedRun& operator=(const SteppedRun&) = delete;

  // Whether the program stands at a stop of this tracer.
  bool stopped() const { return stopped_; }
  const std::string& problem() const { return problem_; }
  // Whether it could not be traced at all (ptrace refused).
  bool untraceable() const { return untraceable_; }

  // Runs on to the entry of the next system call and stops there; false
  // when the program ended first (or was not stopped).
  bool step();
  // The entries stepped to since the start.
  int steps() const { return steps_; }
  // The number of the call the program stands at the entry of.
  long call() const { return call_; }

  // Lets the program run on untraced; the call it stands at proceeds.
  void resume();
  // Resumes the program if needed and waits for its end.
  Outcome finish();
  // Kills the program where it stands, and waits for it.
  Outcome kill();
  // Whether the watchdog killed the program.
  bool timedOut() const { return timedOut_; }

 private:
  // Waits for the end of the program, stops the watchdog, then reaps it.
  Outcome collect();
  // Runs on to the next system call stop, entry or exit, passing on any
  // signal on the way; false when the program ended.
  bool toNextStop(bool* entry);

  std::unique_ptr<Child> child;
  std::unique_ptr<Watchdog> watchdog;
  bool stopped_ = false, untraceable_ = false, timedOut_ = false;
  std::string problem_;
  int steps_ = 0;
  long call_ = -1;
  int pendingSignal = 0;
};

// The name of a system call by its number, for messages: "openat", or
// "call 999" for one not in the list.
std::string callName(long call);

}  // namespace program_run
