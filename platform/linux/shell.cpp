// The sysop's command shell on the console terminal: fork and exec of the
// command interpreter, and the line ends of what is carried onto its screen.
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/linux/linux_platform.h"

namespace zm::linux_platform {

// Line feeds as the terminal needs them: as they are when its output
// processing turns them into CR LF (the usual ONLCR), with a CR before
// them otherwise.
std::string LineEnds(std::string_view text, const termios& modes) {
  const bool onlcr = (modes.c_oflag & OPOST) && (modes.c_oflag & ONLCR);
  std::string out;
  for (char c : text) {
    if (c == '\n' && !onlcr) out += '\r';
    out += c;
  }
  return out;
}

// Runs $SHELL (else /bin/sh) with no arguments on the console terminal and
// waits for it. When the terminal is this process's controlling terminal the
// shell gets a process group of its own in the foreground, so Ctrl-C and
// Ctrl-Z reach the shell and not the door; the door takes the foreground
// back afterwards.
void RunCommandInterpreter(int in, int out) {
  const char* env = std::getenv("SHELL");
  const std::string shell = env != nullptr && *env != '\0' ? env : "/bin/sh";
  const std::string name = shell.substr(shell.rfind('/') + 1);
  const bool job_control = tcgetpgrp(in) == getpgrp();

  sigset_t ttou, saved_mask;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &saved_mask);

  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    if (job_control) {
      setpgid(0, 0);
      tcsetpgrp(in, getpid());
    }
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGHUP, SIGTERM,
                    SIGCHLD, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
      sigaction(sig, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (in != 0) dup2(in, 0);
    if (out != 1) dup2(out, 1);
    if (out != 2) dup2(out, 2);
    // The shell gets the console and nothing else: not the caller's socket,
    // which would otherwise outlive the door in what the shell leaves running.
    closefrom(3);
    char* argv[] = {const_cast<char*>(name.c_str()), nullptr};
    execv(shell.c_str(), argv);
    char sh_name[] = "sh";
    char* sh_argv[] = {sh_name, nullptr};
    execv("/bin/sh", sh_argv);
    constexpr char kFailed[] = "The command interpreter could not be started.\r\n";
    ssize_t ignored = write(2, kFailed, sizeof kFailed - 1);
    (void)ignored;
    _exit(127);
  }
  if (pid > 0) {
    if (job_control) {
      setpgid(pid, pid);  // also done by the child: whichever runs first
      tcsetpgrp(in, pid);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (job_control) tcsetpgrp(in, getpgrp());
  }
  sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
}

}  // namespace zm::linux_platform
