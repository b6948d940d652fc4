#include "app/PuzzleFile.h"

#include <signal.h>

#include <new>

#include "app/ReplaceByRename.h"
#include "app/Status.h"
#include "app/WriteThrough.h"

namespace {

// Blocks the signals that ask the program to end, and lets them act when it
// goes out of scope, once the folder is in order again. Nothing done while
// they wait can wait on another program: the file is never opened by name,
// and the one reopening does not block.
class SignalHold {
 public:
  SignalHold() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM})
      sigaddset(&held, signal);
    ::sigprocmask(SIG_BLOCK, &held, &before);
  }
  ~SignalHold() { ::sigprocmask(SIG_SETMASK, &before, nullptr); }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  sigset_t before;
};

}  // namespace

bool PuzzleFile::replace(const std::string& text) {
  if (!held.settled()) return false;
  const SignalHold hold;
  try {
    if (held.mayWrite() != Status::kOk || held.claim() != Status::kOk)
      return false;
    held.keepLeaseThroughBreak();
    Status result = replaceByRename(held, text);
    if (result == Status::kTryWriteThrough) result = writeThrough(held, text);
    return result == Status::kOk;
  } catch (const std::bad_alloc&) {
    return false;  // every file of the run's own goes with its owner
  }
}
