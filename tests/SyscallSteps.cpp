#include "tests/SyscallSteps.h"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace program_run {

struct Watchdog::State {
  std::mutex mutex;
  std::condition_variable wake;
  bool stop = false;
  bool fired = false;
  std::thread thread;
};

Watchdog::Watchdog(pid_t pid, std::chrono::milliseconds limit)
    : state(std::make_unique<State>()) {
  State* s = state.get();
  s->thread = std::thread([s, limit, pid] {
    std::unique_lock<std::mutex> lock(s->mutex);
    if (s->wake.wait_for(lock, limit, [s] { return s->stop; })) return;
    s->fired = true;
    ::kill(pid, SIGKILL);
  });
}

Watchdog::~Watchdog() {
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->stop = true;
  }
  state->wake.notify_all();
  state->thread.join();
}

bool Watchdog::fired() const {
  std::lock_guard<std::mutex> lock(state->mutex);
  return state->fired;
}

namespace {

// Whether the call entered writes to standard output.
bool writesToStdout(const __ptrace_syscall_info& info) {
  const auto call = static_cast<long>(info.entry.nr);
  return (call == SYS_write || call == SYS_writev || call == SYS_pwrite64 ||
          call == SYS_pwritev || call == SYS_pwritev2) &&
         info.entry.args[0] == 1;
}

}  // namespace

SteppedRun::SteppedRun(const std::string& binary,
                       const std::vector<std::string>& args, RunOptions options,
                       const std::string& start,
                       std::chrono::milliseconds limit) {
  // Up to its first line the program runs untraced: its standard output is
  // a full pipe, so that it waits in that write for the tracer to attach.
  options.out = Stream::kFullPipe;
  child = std::make_unique<Child>(binary, args, options);
  if (!child->started()) {
    problem_ = "could not fork";
    return;
  }
  watchdog = std::make_unique<Watchdog>(child->pid(), limit);
  const pid_t pid = child->pid();
  if (!child->blockedWritingOutput()) {
    problem_ = "never wrote to its standard output";
    return;
  }
  if (::ptrace(PTRACE_SEIZE, pid, nullptr,
               PTRACE_O_EXITKILL | PTRACE_O_TRACESYSGOOD) != 0 ||
      ::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0) {
    untraceable_ = true;
    problem_ = std::string("ptrace refused: ") + std::strerror(errno);
    return;
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
    problem_ = "no stop once attached, wait status " + std::to_string(status);
    return;
  }
  stopped_ = true;
  // Emptied, the pipe takes the write, which starts again once resumed.
  child->readAvailable();
  bool entry = false, printing = false;
  while (toNextStop(&entry)) {
    if (entry) {
      __ptrace_syscall_info info{};
      ::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info);
      printing = writesToStdout(info);
    } else if (printing) {
      child->readAvailable();
      if (child->printed().find(start) != std::string::npos) return;
    }
  }
  problem_ = "ended before printing \"" + start + "\"";
}

SteppedRun::~SteppedRun() {
  // The watchdog stops before the child's own destructor kills the program
  // and reaps it.
  watchdog.reset();
}

bool SteppedRun::toNextStop(bool* entry) {
  const pid_t pid = child->pid();
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, pid, nullptr, pendingSignal) != 0) break;
    pendingSignal = 0;
    // The end of the program is left for finish() to collect: WNOWAIT.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info,
                 WEXITED | WSTOPPED | WNOWAIT) != 0 ||
        (info.si_code != CLD_TRAPPED && info.si_code != CLD_STOPPED)) {
      break;
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) break;
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {  // a system call stop
      __ptrace_syscall_info call{};
      if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof call, &call) <= 0)
        break;
      *entry = call.op == PTRACE_SYSCALL_INFO_ENTRY;
      if (*entry) call_ = static_cast<long>(call.entry.nr);
      return true;
    }
    // A signal on its way is passed on; a stop of the tracer's own (the
    // attach, a group stop) passes nothing.
    pendingSignal = status >> 16 == 0 ? WSTOPSIG(status) : 0;
  }
  stopped_ = false;
  return false;
}

bool SteppedRun::step() {
  bool entry = false;
  while (stopped_ && toNextStop(&entry)) {
    if (entry) {
      ++steps_;
      return true;
    }
  }
  return false;
}

void SteppedRun::resume() {
  if (!stopped_) return;
  ::ptrace(PTRACE_DETACH, child->pid(), nullptr, pendingSignal);
  stopped_ = false;
}

Outcome SteppedRun::finish() {
  resume();
  return collect();
}

Outcome SteppedRun::kill() {
  child->send(SIGKILL);
  stopped_ = false;
  return collect();
}

Outcome SteppedRun::collect() {
  // The program ends (or is killed by the watchdog) before the watchdog
  // stops; it is reaped only then, so that its number cannot name another
  // process while the watchdog may still use it.
  siginfo_t info{};
  ::waitid(P_PID, static_cast<id_t>(child->pid()), &info, WEXITED | WNOWAIT);
  timedOut_ = watchdog && watchdog->fired();
  watchdog.reset();
  return child->finish();
}

std::string callName(long call) {
  struct Name {
    long call;
    const char* name;
  };
  static const Name kNames[] = {
      {SYS_read, "read"},
      {SYS_write, "write"},
      {SYS_close, "close"},
      {SYS_fstat, "fstat"},
      {SYS_lseek, "lseek"},
      {SYS_mmap, "mmap"},
      {SYS_munmap, "munmap"},
      {SYS_rt_sigprocmask, "rt_sigprocmask"},
      {SYS_rt_sigaction, "rt_sigaction"},
      {SYS_ioctl, "ioctl"},
      {SYS_pread64, "pread64"},
      {SYS_pwrite64, "pwrite64"},
      {SYS_readv, "readv"},
      {SYS_writev, "writev"},
      {SYS_fcntl, "fcntl"},
      {SYS_fsync, "fsync"},
      {SYS_fdatasync, "fdatasync"},
      {SYS_ftruncate, "ftruncate"},
      {SYS_fchmod, "fchmod"},
      {SYS_fchown, "fchown"},
      {SYS_getpid, "getpid"},
      {SYS_gettid, "gettid"},
      {SYS_fsetxattr, "fsetxattr"},
      {SYS_fgetxattr, "fgetxattr"},
      {SYS_flistxattr, "flistxattr"},
      {SYS_fremovexattr, "fremovexattr"},
      {SYS_getdents64, "getdents64"},
      {SYS_clock_gettime, "clock_gettime"},
      {SYS_exit_group, "exit_group"},
      {SYS_openat, "openat"},
      {SYS_mkdirat, "mkdirat"},
      {SYS_newfstatat, "newfstatat"},
      {SYS_unlinkat, "unlinkat"},
      {SYS_renameat, "renameat"},
      {SYS_linkat, "linkat"},
      {SYS_readlinkat, "readlinkat"},
      {SYS_fchmodat, "fchmodat"},
      {SYS_fchownat, "fchownat"},
      {SYS_utimensat, "utimensat"},
      {SYS_fallocate, "fallocate"},
      {SYS_renameat2, "renameat2"},
      {SYS_getrandom, "getrandom"},
      {SYS_statx, "statx"},
      {SYS_copy_file_range, "copy_file_range"},
      {SYS_openat2, "openat2"},
      {SYS_close_range, "close_range"},
      {SYS_sendfile, "sendfile"},
      {SYS_rt_sigtimedwait, "rt_sigtimedwait"},
      {SYS_rt_sigreturn, "rt_sigreturn"},
      {SYS_brk, "brk"},
      {SYS_madvise, "madvise"},
      {SYS_flock, "flock"},
      {SYS_dup, "dup"},
      {SYS_dup3, "dup3"},
#ifdef SYS_open  // calls that newer architectures (aarch64) do without
      {SYS_dup2, "dup2"},
      {SYS_lstat, "lstat"},
      {SYS_stat, "stat"},
      {SYS_open, "open"},
#endif
      {SYS_fadvise64, "fadvise64"},
      {SYS_lgetxattr, "lgetxattr"},
      {SYS_llistxattr, "llistxattr"},
  };
  for (const Name& name : kNames)
    if (name.call == call) return name.name;
  return "call " + std::to_string(call);
}

}  // namespace program_run
