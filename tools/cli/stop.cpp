// SPDX-License-Identifier: Apache-2.0
#include "tools/cli/stop.h"

#include <stdio.h>

namespace tsctl {
namespace {

constexpr int kStops[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t caught_signal = 0;
volatile sig_atomic_t forward_pid = 0;
volatile sig_atomic_t forward_as = 0;

void note_stop(int signal_number) {
    caught_signal = signal_number;
    if (forward_pid > 0) {
        kill(forward_pid, forward_as != 0 ? forward_as : signal_number);
    }
}

}  // namespace

stop_signals::stop_signals(bool hangup) : count_(hangup ? 3 : 2) {
    // A stop the caller held blocked would wait for ever, and so would the
    // children, which inherit the mask: the signals caught here are let in.
    sigset_t stops;
    sigemptyset(&stops);
    for (int i = 0; i < count_; i++) {
        sigaddset(&stops, kStops[i]);
    }
    sigprocmask(SIG_UNBLOCK, &stops, &unheld_);
    sigprocmask(SIG_SETMASK, nullptr, &unheld_);
    struct sigaction stop = {};
    stop.sa_handler = note_stop;
    sigemptyset(&stop.sa_mask);
    for (int i = 0; i < count_; i++) {
        sigaction(kStops[i], &stop, &saved_[i]);
    }
}

void stop_signals::restore() {
    forward_pid = 0;
    if (restored_) {
        return;
    }
    restored_ = true;
    for (int i = 0; i < count_; i++) {
        sigaction(kStops[i], &saved_[i], nullptr);
    }
}

void stop_signals::in_child() {
    // Not the actions before: an ignored one would drop a signal held
    // pending.
    forward_pid = 0;
    restored_ = true;
    for (int i = 0; i < count_; i++) {
        signal(kStops[i], SIG_DFL);
    }
    release();
}

void stop_signals::forward_to(pid_t child, int as) {
    forward_pid = 0;
    forward_as = as;
    forward_pid = child;
    if (child > 0 && caught_signal != 0) {
        kill(child, as != 0 ? as : caught_signal);
    }
}

void stop_signals::hold() const {
    sigset_t stops;
    sigemptyset(&stops);
    for (int i = 0; i < count_; i++) {
        sigaddset(&stops, kStops[i]);
    }
    sigprocmask(SIG_BLOCK, &stops, &unheld_);
}

void stop_signals::release() const {
    sigprocmask(SIG_SETMASK, &unheld_, nullptr);
}

int stop_signals::caught() const {
    return caught_signal;
}

const volatile sig_atomic_t *stop_signals::flag() const {
    return &caught_signal;
}

int stop_signals::end(int status) {
    restore();
    const int s = caught_signal;
    if (s == 0) {
        return status;
    }
    fflush(stdout);
    signal(s, SIG_DFL);
    raise(s);
    return 128 + s;  // the signal is held blocked
}

}  // namespace tsctl
