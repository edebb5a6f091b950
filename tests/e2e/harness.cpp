/*
 * Starts the binary under test as a child process in a private temporary directory, steers it with
 * signals, and gathers its exit status and output. A Sandbox owns the directory; files placed
 * there by write or copymodel are in the child's working directory when it starts. The child's
 * output goes to two hidden files, which the parent reads into the Run once the child is reaped,
 * then deletes. A Run holds only the directory path, so its file lookups read the disk at call
 * time and need the Sandbox still alive.
 */
#include "e2e/harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {

namespace fs = std::filesystem;

std::string readfile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Run::file(const std::string& name) const { return readfile(dir + "/" + name); }
bool Run::exists(const std::string& name) const { return fs::exists(dir + "/" + name); }

Sandbox::Sandbox() {
  std::string tmpl = (fs::temp_directory_path() / "tovak-e2e-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so the string's own buffer ends up holding the real path.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
}

Sandbox::~Sandbox() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(dir_, ec);
}

void Sandbox::write(const std::string& name, const std::string& text) const {
  std::ofstream out(dir_ + "/" + name, std::ios::binary);
  out << text;
}

void Sandbox::copymodel(const std::string& name) const {
  fs::copy_file(fs::path(TOVAK_MODELS) / name, fs::path(dir_) / name,
                fs::copy_options::overwrite_existing);
}

Run Sandbox::run(const std::vector<std::string>& args, int sig, int delay_ms,
                 const std::string& waitfile) const {
  RunSetup setup;
  setup.sig = sig;
  setup.delay_ms = delay_ms;
  setup.waitfile = waitfile;
  return run(args, setup);
}

Run Sandbox::run(const std::vector<std::string>& args, const RunSetup& setup) const {
  const int sig = setup.sig;
  const std::string& waitfile = setup.waitfile;
  Run r;
  r.dir = dir_;
  std::string outpath = dir_ + "/.stdout", errpath = dir_ + "/.stderr";
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(dir_.c_str()) != 0) _exit(127);
    int fo = open(outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int fe = open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int fi = open("/dev/null", O_RDONLY);
    dup2(fi, 0);
    int pipefd[2];
    if (setup.closedstdout && pipe(pipefd) == 0) {
      close(pipefd[0]);  // nobody reads: every write to the screen hits a closed pipe
      // Output now bypasses .stdout, which stays empty, so the Run's out is "".
      fo = pipefd[1];
    }
    dup2(fo, 1);
    dup2(fe, 2);
    std::vector<std::string> env = setup.env;
    // putenv keeps the pointer, not a copy, so env must stay alive until the exec.
    for (auto& e : env) putenv(e.data());
    std::vector<char*> argv;
    std::string bin = TOVAK_BIN;
    argv.push_back(bin.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (setup.pendingsig != 0) {
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, setup.pendingsig);
      sigprocmask(SIG_BLOCK, &one, nullptr);
      raise(setup.pendingsig);  // stays pending across the exec
    }
    execv(bin.c_str(), argv.data());
    // Reached only when execv fails; _exit skips the exit handlers and stdio buffers inherited
    // from the parent.
    _exit(127);
  }
  int st = 0;
  bool reaped = false, killed = false;
  if (sig != 0) {
    if (!waitfile.empty()) {
      // Poll for the file (at most a minute), giving up early if the run ended.
      // With waittext, until the file holds that text.
      auto ready = [&] {
        const std::string path = dir_ + "/" + waitfile;
        return setup.waittext.empty() ? fs::exists(path)
                                     : readfile(path).find(setup.waittext) != std::string::npos;
      };
      for (int i = 0; i < 6000 && !ready(); ++i) {
        if (waitpid(pid, &st, WNOHANG) == pid) {
          reaped = true;
          break;
        }
        usleep(10000);
      }
    }
    // Once reaped, the pid may belong to another process, so it must not be signalled.
    if (!reaped) {
      usleep(static_cast<useconds_t>(setup.delay_ms) * 1000);
      for (int k = 0; k < setup.count; ++k) kill(pid, sig);
    }
    // Time is counted in 10 ms sleeps: with endwithin_ms 25 the checks fall at 0, 10, 20 and 30,
    // and the kill comes at 30.
    for (int waited = 0; !reaped && setup.endwithin_ms > 0; waited += 10) {
      if (waitpid(pid, &st, WNOHANG) == pid) {
        reaped = true;
      } else if (waited >= setup.endwithin_ms) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
        reaped = killed = true;
      } else {
        usleep(10000);
      }
    }
  }
  if (!reaped) waitpid(pid, &st, 0);
  // Tested first, because st after a SIGKILL would give 128 + 9 = 137 instead.
  if (killed) r.status = -2;
  else if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
  else if (WIFSIGNALED(st)) r.status = 128 + WTERMSIG(st);
  r.out = readfile(outpath);
  r.err = readfile(errpath);
  fs::remove(outpath);
  fs::remove(errpath);
  return r;
}

}  // namespace e2e
