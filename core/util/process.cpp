/*
 * Runs external programs through posix_spawnp, with stdin, stdout and stderr on pipes that one
 * poll loop services together. Child owns the pid and the parent's pipe ends. `pump` moves bytes
 * both ways and enforces the time and output limits, `stop` kills the child or its group and
 * closes the pipes, and `reap`/`record_status` turn the wait status into the ToolOutput.
 * `run_process` constructs a Child and finishes it at once. `finish` moves the result out, so it
 * is read once.
 */
#include "core/util/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/util/fd.hpp"

extern char** environ;

namespace kestrane::util {
namespace {

bool make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  // O_CLOEXEC keeps every pipe end out of spawned programs except the ones dup2'd onto 0, 1 and 2,
  // including pipes made at the same time by other threads.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  return true;
}

// A child that stops reading its stdin must not kill us with SIGPIPE. Ignored once for
// the whole process: saving and restoring per run would race between checker threads.
void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGPIPE, &sa, nullptr);
  });
}

// Exact multiples take the larger unit: 1<<20 gives "1 MiB", 65536 gives "64 KiB", 1536 gives
// "1536 bytes".
std::string describe_bytes(std::size_t bytes) {
  if (bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

// 60000 gives "60 s"; 1500 gives "1500 ms".
std::string describe_duration(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

}  // namespace

std::string ToolOutput::status_text() const {
  // The limit is tested before the signal because a stopped child is also killed by SIGKILL and so
  // has termSignal set. exitCode -1 covers a failed waitpid.
  if (!started) return {};
  if (limitHit) return *limitHit + "; its process group was killed";
  if (termSignal) {
    const char* name = ::sigabbrev_np(*termSignal);
    return "killed by signal " + std::to_string(*termSignal) + (name ? std::string(" (SIG") + name + ")" : "");
  }
  return "exit status " + std::to_string(exitCode.value_or(-1));
}

std::vector<std::string> environment_with(const std::vector<std::string>& overrides) {
  // An entry without '=' is its own name. The override "PATH" therefore drops the inherited PATH,
  // while "PATH=/bin" drops it and appends the new entry after all inherited ones.
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    for (const auto& o : overrides) replaced = replaced || name_of(o) == name_of(entry);
    if (!replaced) out.emplace_back(entry);
  }
  for (const auto& o : overrides)
    if (o.find('=') != std::string::npos) out.push_back(o);
  return out;
}

Child::Child(const std::vector<std::string>& argv, const ProcessOptions& options, bool interactive) {
  if (argv.empty()) {
    result_.startError = "empty argument vector";
    return;
  }
  // Only when something may be written to the child does its early exit risk SIGPIPE here.
  const bool feeds = interactive || options.input.has_value();
  if (feeds) ignore_sigpipe_once();

  Fd out_r, out_w, err_r, err_w, in_r, in_w;
  if (!make_pipe(out_r, out_w) || !make_pipe(err_r, err_w) || (feeds && !make_pipe(in_r, in_w))) {
    // started stays false, so `finish` returns at once with only startError set.
    result_.startError = std::string("pipe: ") + std::strerror(errno);
    return;
  }

  // A streamed output is consumed while the child runs: a larger pipe lets the child
  // work ahead instead of waiting for each piece to be taken (best effort).
  if (options.onStdout || interactive) ::fcntl(out_r.get(), F_SETPIPE_SZ, 1 << 20);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (feeds) {
    posix_spawn_file_actions_adddup2(&actions, in_r.get(), 0);
  } else {
    // Without input the child reads end-of-file immediately instead of sharing our stdin.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out_w.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err_w.get(), 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // posix_spawnp takes non-const pointers. The strings in argv outlive the call, so the pointers
  // stay valid.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  std::vector<char*> env_ptrs;
  char** env = environ;
  if (options.environment) {
    for (const auto& e : *options.environment) env_ptrs.push_back(const_cast<char*>(e.c_str()));
    env_ptrs.push_back(nullptr);
    env = env_ptrs.data();
  }

  // Our own SIGPIPE is ignored (above); a child starts with the default, as it would
  // from a shell, or a pipeline inside it reports broken pipes instead of ending quietly.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  short flags = POSIX_SPAWN_SETSIGDEF;
  // Without any limit the child is never stopped, so it stays in our process group.
  ownGroup_ = options.timeLimit.has_value() || options.outputLimit.has_value();
  if (ownGroup_) {
    // Its own group, so that a stop reaches whatever it started too.
    posix_spawnattr_setpgroup(&attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attributes, flags);

  pid_t pid = -1;
  // posix_spawnp returns its error number instead of setting errno, hence strerror(rc).
  int rc = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    result_.startError = std::strerror(rc);
    return;
  }
  pid_ = pid;
  result_.started = true;
  timeLimit_ = options.timeLimit;
  outputLimit_ = options.outputLimit;
  // The time limit is measured from a successful spawn, not from construction.
  if (timeLimit_) deadline_ = std::chrono::steady_clock::now() + *timeLimit_;
  // Only the parent's ends are kept. The child's ends stay in the locals, so a read of 0 later
  // means the child's own copies are closed.
  out_ = out_r.release();
  err_ = err_r.release();
  if (feeds) {
    in_ = in_w.release();
    ::fcntl(in_, F_SETFL, ::fcntl(in_, F_GETFL) | O_NONBLOCK);
  }
}

Child::~Child() {
  // Whatever was not asked for is not wanted: the child sees its input end and any
  // further output fail, and is reaped.
  close_fd(in_);
  close_fd(out_);
  close_fd(err_);
  reap();
}

void Child::close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void Child::close_input() { close_fd(in_); }

void Child::stop(std::string why) {
  // SIGKILL cannot be caught, so the blocking wait in `reap` afterwards ends.
  if (pid_ > 0) ::kill(ownGroup_ ? -pid_ : pid_, SIGKILL);
  close_fd(in_);
  close_fd(out_);
  close_fd(err_);
  // The first reason is kept when `stop` runs more than once.
  if (!result_.limitHit) result_.limitHit = std::move(why);
}

int Child::wait_budget() const {
  if (!deadline_) return -1;
  // Rounded up, so poll does not wake just before the deadline and spin. For example, 1.2 ms left
  // gives 2. Clamped to 0..2^30 to fit poll's int.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1 << 30));
}

void Child::pump(std::string_view input, const std::function<void(std::string_view)>& on_stdout,
                 const std::function<bool()>& done, bool close_input_after) {
  // Without a stdin pipe any input is dropped rather than polled on an invalid descriptor.
  if (in_ < 0) input = {};
  if (input.empty() && close_input_after) close_fd(in_);
  char buf[65536];
  while (out_ >= 0 || err_ >= 0 || !input.empty()) {
    // done() is consulted only once the input is fully written, so a request is never left
    // half-sent.
    if (input.empty() && done && done()) return;
    pollfd fds[3];
    int n = 0;
    int idx_out = -1, idx_err = -1, idx_in = -1;
    if (out_ >= 0) {
      idx_out = n;
      fds[n++] = {out_, POLLIN, 0};
    }
    if (err_ >= 0) {
      idx_err = n;
      fds[n++] = {err_, POLLIN, 0};
    }
    if (!input.empty()) {
      idx_in = n;
      fds[n++] = {in_, POLLOUT, 0};
    }
    // A budget of -1 makes poll wait without a timeout.
    int ready = ::poll(fds, static_cast<nfds_t>(n), wait_budget());
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Nothing ready and no time left means the deadline passed.
    if (ready == 0 && deadline_ && wait_budget() == 0) {
      stop("timed out after " + describe_duration(*timeLimit_));
      return;
    }
    auto drain = [&](int idx, int& fd, const auto& sink) {
      // revents also reports POLLHUP and POLLERR. The read then returns 0 or an error and the
      // descriptor is closed, which is how the loop ends.
      if (idx < 0 || fd < 0 || fds[idx].revents == 0) return;
      ssize_t got = ::read(fd, buf, sizeof buf);
      if (got > 0) {
        outputSeen_ += static_cast<std::size_t>(got);
        // Stdout and stderr count together. The piece that crosses the limit is not handed on.
        if (outputLimit_ && outputSeen_ > *outputLimit_) {
          stop("printed more than " + describe_bytes(*outputLimit_));
          return;
        }
        sink(std::string_view(buf, static_cast<size_t>(got)));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        close_fd(fd);
      }
    };
    drain(idx_out, out_, on_stdout);
    drain(idx_err, err_, [this](std::string_view piece) { result_.err.append(piece); });
    // `stop` has closed every pipe; nothing is left to poll.
    if (result_.limitHit) return;
    if (idx_in >= 0 && in_ >= 0 && fds[idx_in].revents != 0) {
      ssize_t put = ::write(in_, input.data(), input.size());
      if (put > 0) {
        input.remove_prefix(static_cast<size_t>(put));
      } else if (put < 0 && errno != EINTR && errno != EAGAIN) {
        close_fd(in_);  // the child closed its stdin; stop feeding it
        input = {};
      }
      if (input.empty() && close_input_after) close_fd(in_);
    }
  }
}

ToolOutput Child::finish(std::string_view input, const std::function<void(std::string_view)>& on_stdout) {
  if (result_.started) {
    // The default sink keeps stdout in the result. With done nullptr it reads to the end, and
    // closing stdin after the input lets the child see end-of-file.
    pump(
        input, on_stdout ? on_stdout : [this](std::string_view piece) { result_.out.append(piece); }, nullptr, true);
    reap();
  }
  return std::move(result_);
}

void Child::reap() {
  if (pid_ < 0) return;
  int status = 0;
  // A bounded child that closed its pipes and went on running is waited for until its
  // deadline only.
  if (deadline_ && !result_.limitHit) {
    // Polls with WNOHANG, sleeping at most 10 ms at a time, and kills the child at the deadline.
    // After a stop, the blocking wait below is safe because SIGKILL was sent.
    while (true) {
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) return record_status(status);
      // Any other error falls through to the blocking wait, which reports it as exit code -1.
      if (done < 0 && errno != EINTR) break;
      if (wait_budget() == 0) {
        stop("timed out after " + describe_duration(*timeLimit_));
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(wait_budget(), 10)));
    }
  }
  while (::waitpid(pid_, &status, 0) < 0) {
    // pid_ is cleared so the destructor's reap does not wait again.
    if (errno != EINTR) {
      result_.exitCode = -1;
      pid_ = -1;
      return;
    }
  }
  record_status(status);
}

void Child::record_status(int status) {
  // Cleared first, so a later `reap` returns at once.
  pid_ = -1;
  if (WIFEXITED(status)) result_.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result_.termSignal = WTERMSIG(status);
}

ToolOutput run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  Child child(argv, options, false);
  return child.finish(options.input ? std::string_view(*options.input) : std::string_view(), options.onStdout);
}

}  // namespace kestrane::util
