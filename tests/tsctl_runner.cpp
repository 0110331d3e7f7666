// SPDX-License-Identifier: Apache-2.0
#include "tests/tsctl_runner.h"

#include "tools/sim/driver.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "gesture/backends.h"
#include "shared/files.h"

namespace tsctl_test {
namespace {

string slurp(int fd) {
    string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0) {
        s.append(buf, n);
    }
    return s;
}

}  // namespace

string unwrapped(const string &out) {
    std::istringstream lines(out);
    string text;
    for (string line; std::getline(lines, line);) {
        if (!text.empty() && line.compare(0, 2, "  ") == 0) {
            text.back() = ' ';
            line.erase(0, line.find_first_not_of(' '));
        }
        text += line + "\n";
    }
    return text;
}

string row_of(const string &out, const string &file) {
    std::istringstream lines(unwrapped(out));
    for (string line; std::getline(lines, line);) {
        if (line.compare(0, file.size() + 1, file + " ") == 0) {
            return line;
        }
    }
    return "";
}

bool simulated_input_readable() {
    return getenv("KIVTS_UNDER_EMULATION") == nullptr || sizeof(long) == 8;
}

string listed_identities() {
    string out;
    for (const kivts::backend_desc &b : kivts::kBackends) {
        out += (out.empty() ? "" : ", ") + string(b.identity_text);
    }
    return out;
}

Outcome run(const Args &args, const string &input,
            const std::vector<std::pair<string, string>> &env, RunAs as) {
    int in[2], out[2], err[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            close(fd);
        }
        if (as.nobody && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(126);
        }
        if (!as.folder.empty() && chdir(as.folder.c_str()) != 0) {
            _exit(126);
        }
        for (const auto &[name, value] : env) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        // A pending alarm survives the exec; the tool sets none of its own.
        if (as.seconds > 0) {
            alarm(as.seconds);
        }
        const string program = as.program.empty() ? TSCTL_PATH : as.program;
        std::vector<char *> argv = {const_cast<char *>(program.c_str())};
        for (const string &a : args) {
            argv.push_back(const_cast<char *>(a.c_str()));
        }
        argv.push_back(nullptr);
        if (as.before_exec) {
            as.before_exec();
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (!input.empty()) {
        EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    }
    close(in[1]);
    // Small outputs: stdout then stderr cannot deadlock at these sizes.
    Outcome r;
    r.out = slurp(out[0]);
    r.err = slurp(err[0]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

pid_t start(const Args &args, const string &tmpdir) {
    std::vector<char *> argv = {const_cast<char *>(TSCTL_PATH)};
    for (const string &a : args) {
        argv.push_back(const_cast<char *>(a.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (!tmpdir.empty()) {
            setenv("TMPDIR", tmpdir.c_str(), 1);
        }
        execv(TSCTL_PATH, argv.data());
        _exit(127);
    }
    return pid;
}

pid_t start_reading(const Args &args, int *out, const string &tmpdir,
                    const std::function<void()> &before_exec) {
    std::vector<char *> argv = {const_cast<char *>(TSCTL_PATH)};
    for (const string &a : args) {
        argv.push_back(const_cast<char *>(a.c_str()));
    }
    argv.push_back(nullptr);
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe: " << strerror(errno);
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        dup2(null, STDIN_FILENO);
        dup2(pipe_ends[1], STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (!tmpdir.empty()) {
            setenv("TMPDIR", tmpdir.c_str(), 1);
        }
        if (before_exec) {
            before_exec();
        }
        execv(TSCTL_PATH, argv.data());
        _exit(127);
    }
    close(pipe_ends[1]);
    *out = pipe_ends[0];
    return pid;
}

bool read_first_line(int fd) {
    pollfd p = {fd, POLLIN, 0};
    char byte = 0;
    while (poll(&p, 1, 30000) == 1 && read(fd, &byte, 1) == 1 && byte != '\n') {
    }
    return byte == '\n';
}

int wait_a_minute_at_most(pid_t pid, bool *ended) {
    int status = 0;
    *ended = false;
    for (int i = 0; i < 6000 && !*ended; i++) {
        *ended = waitpid(pid, &status, WNOHANG) == pid;
        usleep(*ended ? 0 : 10000);
    }
    if (!*ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    return status;
}

std::vector<string> names_in(const string &folder) {
    std::vector<string> names;
    if (DIR *d = opendir(folder.c_str())) {
        while (const dirent *e = readdir(d)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
                names.emplace_back(e->d_name);
            }
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

pid_t first_child(pid_t pid) {
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                           "/children");
    for (pid_t child = 0; children >> child;) {
        string name;
        std::ifstream("/proc/" + std::to_string(child) + "/comm") >> name;
        if (name != "tsctl-janitor") {
            return child;
        }
    }
    return 0;
}

void Tsctl::SetUp() {
    // A cross build's tool starts only where the kernel hands its
    // architecture to qemu (binfmt_misc); scripts/run-tests says when not.
    if (const char *why = getenv("KIVTS_NO_CHILD_PROCESSES")) {
        GTEST_SKIP() << "tsctl is not run as a process here: " << why;
    }
    // --sim and --replay serve the driver's folder with FUSE.
    if (const std::string why = tsctl::sim_driver_unavailable(); !why.empty()) {
        GTEST_SKIP() << "the simulated driver cannot be served: " << why;
    }
    char templ[] = "/tmp/tsctl-test-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    tree_ = dir_ + "/tree";
}

void Tsctl::TearDown() {
    if (!dir_.empty()) {
        kivts_shared::remove_tree(dir_);
    }
}

Outcome Tsctl::sim(const string &panel, Args args, const string &input) {
    args.insert(args.begin(), {"--sim", panel, "--sim-dir", tree_});
    return run(args, input);
}

string Tsctl::node(const string &name) {
    return kivts_shared::read_file(tree_ + "/sys/touchscreen/" + name);
}

void Tsctl::make_tree(const string &panel) {
    ASSERT_TRUE(kivts_shared::remove_tree(tree_));
    ASSERT_EQ(sim(panel, {"get_touchpanel_id"}).status, 0);
}

string Tsctl::file(const string &node) {
    return tree_ + "/sys/touchscreen/" + node;
}

void Tsctl::put(const string &node, const string &content) {
    const string next = file(node) + ".next";
    std::ofstream(next, std::ios::binary) << content;
    ASSERT_EQ(rename(next.c_str(), file(node).c_str()), 0) << node;
}

}  // namespace tsctl_test
