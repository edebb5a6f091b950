// The run's handlers of SIGINT, SIGTERM and SIGABRT, set in a test as the
// front end sets them, and the check that a library call left them (and the
// signal mask) as they were.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>

namespace testsignals {

constexpr int kKept[] = {SIGINT, SIGTERM, SIGABRT};

struct Dispositions {
  struct sigaction of[3];
};

inline Dispositions dispositions() {
  Dispositions d;
  for (int i = 0; i < 3; ++i) sigaction(kKept[i], nullptr, &d.of[i]);
  return d;
}

inline void restore(const Dispositions& d) {
  for (int i = 0; i < 3; ++i) sigaction(kKept[i], &d.of[i], nullptr);
}

// As the run sets them: the interrupt signals restartable, with both blocked
// inside the handler; the abort one-shot and not blocked.
inline void installrunhandlers(void (*handler)(int)) {
  for (int sig : kKept) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    if (sig != SIGABRT) {
      sigaddset(&sa.sa_mask, SIGINT);
      sigaddset(&sa.sa_mask, SIGTERM);
      sa.sa_flags = SA_RESTART;
    } else {
      sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    }
    ASSERT_EQ(sigaction(sig, &sa, nullptr), 0);
  }
}

// Same handler, flags and blocked interrupt signals as before; neither
// interrupt signal left blocked.
inline void expectkept(const Dispositions& before) {
  const Dispositions after = dispositions();
  for (int i = 0; i < 3; ++i) {
    const char* name = strsignal(kKept[i]);
    EXPECT_EQ(after.of[i].sa_handler, before.of[i].sa_handler) << name;
    EXPECT_EQ(after.of[i].sa_flags, before.of[i].sa_flags) << name;
    for (int s : {SIGINT, SIGTERM})
      EXPECT_EQ(sigismember(&after.of[i].sa_mask, s), sigismember(&before.of[i].sa_mask, s))
          << name << " blocks " << strsignal(s);
  }
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  EXPECT_FALSE(sigismember(&mask, SIGINT));
  EXPECT_FALSE(sigismember(&mask, SIGTERM));
}

}  // namespace testsignals
