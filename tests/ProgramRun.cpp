#include "tests/ProgramRun.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "tests/TempFiles.h"

extern char** environ;

namespace program_run {
namespace {

constexpr char kFiller = '=';

// A pipe whose ends are close-on-exec and numbered from 10, clear of the
// descriptors the child sets up (0 to 3). False when it cannot be made.
bool highPipe(int ends[2]) {
  int made[2];
  if (::pipe2(made, O_CLOEXEC) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    ends[i] = ::fcntl(made[i], F_DUPFD_CLOEXEC, 10);
    ::close(made[i]);
  }
  return ends[0] >= 0 && ends[1] >= 0;
}

// Fills the pipe's writing end to the last byte.
void fill(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const std::string block(4096, kFiller);
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  while (::write(fd, block.data(), 1) > 0) {
  }
  ::fcntl(fd, F_SETFL, flags);
}

// In the child: fd becomes descriptor to, or to is closed.
void place(int fd, int to) {
  if (fd >= 0)
    ::dup2(fd, to);
  else
    ::close(to);
}

// Everything that can still be read from fd, appended to text.
void drain(int fd, std::string* text) {
  char chunk[4096];
  ssize_t n;
  while (fd >= 0 && (n = ::read(fd, chunk, sizeof chunk)) > 0)
    text->append(chunk, static_cast<std::size_t>(n));
}

// This process's environment with settings (NAME=value) put in.
std::vector<std::string> environmentWith(
    const std::vector<std::string>& settings) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry)
    env.push_back(*entry);
  for (const std::string& setting : settings) {
    const std::string name = setting.substr(0, setting.find('=') + 1);
    bool replaced = false;
    for (std::string& entry : env) {
      if (entry.compare(0, name.size(), name) == 0) {
        entry = setting;
        replaced = true;
      }
    }
    if (!replaced) env.push_back(setting);
  }
  return env;
}

}  // namespace

RunOptions asNobody(rlim_t fileSizeLimit) {
  RunOptions options;
  options.asNobody = true;
  options.fileSizeLimit = fileSizeLimit;
  return options;
}

const std::string& reachableCopy(const std::string& file,
                                 const std::string& name) {
  static const temp_files::TempDir dir;
  static std::map<std::string, std::string> copies;
  auto [at, made] = copies.emplace(file, std::string());
  if (made) {
    at->second = dir.file(
        name.empty() ? std::filesystem::path(file).filename().string() : name);
    std::filesystem::copy_file(file, at->second);
    ::chmod(at->second.c_str(), 0755);
  }
  return at->second;
}

namespace {

// For a run as another user, the folder of a reachable copy of the shared
// solver library the program loads, as LD_LIBRARY_PATH, which the loader
// searches before the program's RUNPATH into the build tree; nothing with
// a static solver.
std::vector<std::string> reachableLibraryPath() {
#ifdef SUDOKU_SOLVER_LIBRARY
  const std::string& copy =
      reachableCopy(SUDOKU_SOLVER_LIBRARY, SUDOKU_SOLVER_SONAME);
  return {"LD_LIBRARY_PATH=" +
          std::filesystem::path(copy).parent_path().string()};
#else
  return {};
#endif
}

}  // namespace

RunOptions withFaults(std::vector<std::string> settings, bool nobody,
                      const std::string& library) {
  settings.push_back("LD_PRELOAD=" +
                     (nobody ? reachableCopy(library) : library));
  // A sanitizer runtime linked as a shared library must otherwise come
  // first among the preloaded ones.
  settings.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  RunOptions options;
  options.asNobody = nobody;
  options.env = std::move(settings);
  return options;
}

Child::Child(const std::string& binary, const std::vector<std::string>& args,
             const RunOptions& options) {
  int out[2] = {-1, -1}, err[2] = {-1, -1};
  if (options.out != Stream::kClosed && !highPipe(out)) return;
  if (options.err != Stream::kClosed && !highPipe(err)) return;
  fullPipe = options.out == Stream::kFullPipe;
  if (fullPipe) fill(out[1]);

  // Everything the child needs is made before the fork, which leaves it
  // only calls that are safe there.
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> settings = options.env;
  if (options.asNobody || options.asUser != 0)
    for (std::string& setting : reachableLibraryPath())
      settings.push_back(std::move(setting));
  std::vector<std::string> env = environmentWith(settings);
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  limited = options.timeLimit.count() > 0;
  deadline = std::chrono::steady_clock::now() + options.timeLimit;
  pid_ = ::fork();
  if (pid_ == 0) {
    if (options.fd3 == 3)
      ::fcntl(3, F_SETFD, 0);
    else if (options.fd3 >= 0 && ::dup2(options.fd3, 3) < 0)
      ::_exit(120);
    if (options.cwdFd >= 0 && ::fchdir(options.cwdFd) != 0) ::_exit(121);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(121);
    place(out[1], 1);
    place(err[1], 2);
    if (options.closeInput) ::close(0);
    const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(122);
    const uid_t user = options.asNobody ? kNobody : options.asUser;
    if (user != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 ||
                      ::setuid(user) != 0)) {
      ::_exit(123);
    }
    ::execve(binary.c_str(), argv.data(), envp.data());
    ::_exit(124);
  }
  for (int fd : {out[1], err[1]})
    if (fd >= 0) ::close(fd);
  outFd = out[0];
  errFd = err[0];
  if (options.out == Stream::kNoReader) closeOut();
  if (options.err == Stream::kNoReader) {
    ::close(errFd);
    errFd = -1;
  }
}

Child::~Child() {
  closeOut();
  if (errFd >= 0) ::close(errFd);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool Child::waitFor(const std::string& text) {
  while (printed_.find(text) == std::string::npos) {
    char chunk[256];
    const ssize_t n = outFd >= 0 ? ::read(outFd, chunk, sizeof chunk) : -1;
    if (n <= 0) return false;
    printed_.append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

void Child::readAvailable() {
  pollfd ready{outFd, POLLIN, 0};
  char chunk[4096];
  while (outFd >= 0 && ::poll(&ready, 1, 0) == 1 &&
         (ready.revents & POLLIN) != 0) {
    const ssize_t n = ::read(outFd, chunk, sizeof chunk);
    if (n <= 0) break;
    printed_.append(chunk, static_cast<std::size_t>(n));
  }
}

void Child::readUpToThenClose(const std::string& text) {
  waitFor(text);
  // What came with text may be more, as fast as the program runs on.
  printed_.clear();
  closeOut();
}

bool Child::blockedWritingOutput() const {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const std::string proc = "/proc/" + std::to_string(pid_) + "/syscall";
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(proc);
    long call = -1;
    std::string fd;
    if (in >> call >> fd && call == SYS_write && fd == "0x1") return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

void Child::send(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

bool Child::endsByDeadline(std::string* err) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd open[2];
    nfds_t count = 0;
    for (const int fd : {outFd, errFd})
      if (fd >= 0) open[count++] = pollfd{fd, POLLIN, 0};
    if (count == 0) {
      // Both streams are closed: whether it ended is asked, not waited for,
      // so that it is reaped only by finish().
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid_), &info,
                   WEXITED | WNOHANG | WNOWAIT) != 0 ||
          info.si_pid == pid_)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (::poll(open, count, static_cast<int>(left.count())) <= 0) continue;
    for (nfds_t i = 0; i < count; ++i) {
      if (open[i].revents == 0) continue;
      const bool isOut = open[i].fd == outFd;
      char chunk[4096];
      const ssize_t n = ::read(open[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        (isOut ? printed_ : *err).append(chunk, static_cast<std::size_t>(n));
      } else if (isOut) {
        closeOut();
      } else {
        ::close(errFd);
        errFd = -1;
      }
    }
  }
}

Outcome Child::finish() {
  Outcome r;
  // Not yet reaped, the program cannot have given its number to another.
  if (limited && pid_ > 0 && !endsByDeadline(&r.err)) {
    ::kill(pid_, SIGKILL);
    r.timedOut = true;
  }
  drain(outFd, &printed_);
  closeOut();
  r.out = printed_;
  if (fullPipe) r.out.erase(0, r.out.find_first_not_of(kFiller));
  drain(errFd, &r.err);
  int wstatus = 0;
  rusage usage{};
  if (pid_ > 0 && ::wait4(pid_, &wstatus, 0, &usage) == pid_) {
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
    r.maxRssKb = usage.ru_maxrss;
  }
  pid_ = -1;
  return r;
}

void Child::closeOut() {
  if (outFd >= 0) ::close(outFd);
  outFd = -1;
}

Outcome run(const std::string& binary, const std::vector<std::string>& args,
            const RunOptions& options) {
  Child child(binary, args, options);
  if (!child.started()) return {};
  // Both pipes are read before waiting, so that a long message cannot block
  // the child; what it writes to stderr is short enough to fit in the pipe.
  return child.finish();
}

}  // namespace program_run
