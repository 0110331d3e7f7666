// SPDX-License-Identifier: Apache-2.0
// Runs tsctl as a process, and a fixture with a folder of its own for
// simulated trees, captures and files.
#ifndef KIVTS_TESTS_TSCTL_RUNNER_H
#define KIVTS_TESTS_TSCTL_RUNNER_H

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tsctl_test {

using std::string;
using Args = std::vector<string>;

struct Outcome {
    int status;
    string out, err;
};

struct RunAs {
    bool nobody = false;  // the process becomes user and group 65534 first
    string program;       // another copy of the tool; empty for the built one
    // The run is killed (SIGALRM, status -1) if still running after this
    // many seconds: a run that would wait forever ends the test, not the
    // suite. 0 for no bound.
    unsigned seconds = 0;
    string folder = {};  // the folder it starts in; empty for the test's own
    // Called in the child just before the exec: a descriptor closed, a
    // limit lowered, a signal ignored or blocked, as a caller may leave them.
    std::function<void()> before_exec = {};
};

// The identities of the list of backends, as messages join them: "23, 28, 41".
string listed_identities();

// doctor's text with each indented line (a wrapped line, a verdict below
// its file's line on a narrow terminal) joined to the line above it.
string unwrapped(const string &out);

// The doctor line of one file, with its verdict; empty when there is none.
string row_of(const string &out, const string &file);

// Whether a simulated panel's input events can be played to this build of
// the tool: a 32-bit build under emulation cannot read the 64-bit events
// the host's umockdev-run writes.
bool simulated_input_readable();

Outcome run(const Args &args, const string &input = "",
            const std::vector<std::pair<string, string>> &env = {}, RunAs as = {});

// tsctl started with these arguments and left running: its standard input,
// output and error on /dev/null, TMPDIR set to tmpdir unless that is empty.
// Its pid, for the caller to signal and wait for.
pid_t start(const Args &args, const string &tmpdir = "");
// The same, with standard output a pipe whose reading end is put in *out,
// and `before_exec` run in the child just before the exec.
pid_t start_reading(const Args &args, int *out, const string &tmpdir = "",
                    const std::function<void()> &before_exec = {});
// Reads `fd` up to its first newline: false when none came within 30 s.
bool read_first_line(int fd);
// The wait status of `pid` once it ends; one still running after a minute
// is killed, and `*ended` is then false.
int wait_a_minute_at_most(pid_t pid, bool *ended);

// The names in a folder, sorted, "." and ".." left out; none when it
// cannot be read.
std::vector<string> names_in(const string &folder);

// A process's first child as /proc lists it, the tree's janitor left out
// (a run that plays input starts one first); 0 while it has none.
pid_t first_child(pid_t pid);

class Tsctl : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Runs against a kept simulated tree of the panel.
    Outcome sim(const string &panel, Args args, const string &input = "");
    string node(const string &name);
    // The simulated driver's state, made afresh (a --sim-dir keeps it between runs).
    void make_tree(const string &panel);
    // A driver file's path in the kept tree.
    string file(const string &node);
    // A new file renamed into place: a reader running meanwhile sees the old
    // reply or the new one, never the empty file that truncating would show,
    // as a driver's attribute never reads empty while it changes.
    void put(const string &node, const string &content);

    string dir_, tree_;
};

}  // namespace tsctl_test

#endif
