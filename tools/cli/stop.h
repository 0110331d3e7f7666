// SPDX-License-Identifier: Apache-2.0
// A run stopped from outside: SIGINT, SIGTERM (and SIGHUP where asked) go
// to the tool's one handler, which notes the signal and passes it on to the
// child set, so that the run can end as that signal would have ended it.
#ifndef KIVTS_TOOLS_CLI_STOP_H
#define KIVTS_TOOLS_CLI_STOP_H

#include <signal.h>
#include <sys/types.h>

namespace tsctl {

class stop_signals {
  public:
    explicit stop_signals(bool hangup = false);
    ~stop_signals() { restore(); }
    stop_signals(const stop_signals &) = delete;
    stop_signals &operator=(const stop_signals &) = delete;

    // The actions before this object's, back: once the run is over.
    void restore();
    // In a forked child, before it runs a program: the signals' default
    // actions (whatever this process had before), so that one passed on to
    // it before the program has actions of its own ends it and is never
    // ignored; and released, were they held.
    void in_child();

    // Each signal that comes is sent to `child` too (0: to none), or `as`
    // in its place when it is not 0; one that came already is sent at once.
    void forward_to(pid_t child, int as = 0);

    // The stop signals held blocked until release(), and the mask before:
    // across a fork, so that the child sets its own actions before a signal
    // passed on to it can come, and between a look at caught() and a wait
    // that lets them in again (ppoll with `unheld()`), so that none comes
    // in between and leaves the wait waiting.
    void hold() const;
    void release() const;
    const sigset_t *unheld() const { return &unheld_; }

    // The signal that asked the run to stop; 0 while none did.
    int caught() const;
    const volatile sig_atomic_t *flag() const;

    // Ends the process as the caught signal would have, standard output
    // flushed first; returns `status` when no signal came.
    int end(int status);

  private:
    int count_;
    struct sigaction saved_[3];
    mutable sigset_t unheld_;
    bool restored_ = false;
};

}  // namespace tsctl

#endif
