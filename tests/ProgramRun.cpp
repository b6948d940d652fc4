#include "tests/ProgramRun.h"

#include <grp.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

namespace program_run {
namespace {

// Everything that can still be read from fd, which is then closed.
std::string drain(int fd) {
  std::string text;
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, n);
  ::close(fd);
  return text;
}

}  // namespace

Outcome run(const std::string& binary, const std::vector<std::string>& args,
            const RunOptions& options) {
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0) ::_exit(120);
    const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(121);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(124);
    for (const std::string& setting : options.env) {
      const std::size_t equals = setting.find('=');
      ::setenv(setting.substr(0, equals).c_str(),
               setting.substr(equals + 1).c_str(), 1);
    }
    if (options.asNobody &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 ||
         ::setuid(kNobody) != 0)) {
      ::_exit(122);
    }
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& arg : args)
      argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(123);
  }
  ::close(out[1]);
  ::close(err[1]);
  // Read both pipes before waiting, so that a long message cannot block the
  // child; what it writes to stderr is short enough to fit in the pipe.
  Outcome outcome;
  outcome.out = drain(out[0]);
  outcome.err = drain(err[0]);
  int wstatus = 0;
  rusage usage{};
  if (pid > 0 && ::wait4(pid, &wstatus, 0, &usage) == pid) {
    if (WIFEXITED(wstatus)) outcome.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) outcome.signal = WTERMSIG(wstatus);
    outcome.maxRssKb = usage.ru_maxrss;
  }
  return outcome;
}

RunOptions withFaults(std::vector<std::string> settings, bool nobody,
                      const std::string& library) {
  settings.push_back("LD_PRELOAD=" + library);
  // A sanitizer runtime linked as a shared library must otherwise come
  // first among the preloaded ones.
  settings.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  return {nobody, RLIM_INFINITY, std::move(settings), {}};
}

}  // namespace program_run
