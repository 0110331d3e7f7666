// SPDX-License-Identifier: Apache-2.0
// The simulated driver (a panel's model, or a capture as the phone
// answered) is served first, then the verb runs in a child that sees it as
// /sys: as root, for a verb that plays no input, a forked child in the
// run's own mount namespace, where /sys is a folder of that namespace's
// own; otherwise the same command run again under umockdev's preload, with
// /sys mapped onto a temporary tree. The mounts, and the tree, go when it
// ends.
#include "tools/tsctl/rerun.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <vector>

#include "shared/files.h"
#include "shared/handles.h"
#include "shared/text.h"
#include "tools/bringup/replay.h"
#include "tools/cli/message.h"
#include "tools/cli/stop.h"
#include "tools/sim/driver.h"
#include "tools/sim/play.h"
#include "tools/sim/tree.h"

namespace tsctl {
namespace {

constexpr char kSimRootVar[] = "TSCTL_SIM_ROOT";
constexpr char kSimParentVar[] = "TSCTL_SIM_PARENT";
// Under the input emulator: the process that serves the driver, and the
// caller's TMPDIR ("+" and its value, or "-" for none).
constexpr char kSimServerVar[] = "TSCTL_SIM_SERVER";
constexpr char kSimTmpVar[] = "TSCTL_SIM_TMPDIR";
constexpr char kSimCheckNode[] = ".tsctl-sim-check";

}  // namespace

// The re-run under the preload: its parent set both variables for it. The
// caller's own environment may hold them too, and then they mean nothing.
bool rerun_child() {
    const char *root = getenv(kSimRootVar);
    const char *parent = getenv(kSimParentVar);
    const char *server = getenv(kSimServerVar);
    if (root != nullptr && parent != nullptr && std::to_string(getppid()) == parent) {
        // The parent may be the input emulator (umockdev-run), which leaves
        // its child running when it is killed itself, as a stop kills it:
        // the kernel is asked to stop this process when its parent ends, as
        // a SIGTERM stops it (its writes whole or removed), and the parent
        // is checked once more in case it ended before the request.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (std::to_string(getppid()) != parent) {
            _exit(kExitModule);
        }
        // The emulator's tree was made in the run's own; the verb has the
        // caller's TMPDIR.
        if (const char *tmp = getenv(kSimTmpVar); tmp != nullptr && tmp[0] == '+') {
            setenv("TMPDIR", tmp + 1, 1);
        } else if (tmp != nullptr) {
            unsetenv("TMPDIR");
        }
        unsetenv(kSimTmpVar);
        // The input emulator reports a child killed by a signal as an exit
        // with the signal's number (13 for a reader of standard output that
        // went away, as `| head` does): a failed write ends the verb with
        // its own status instead, 4.
        signal(SIGPIPE, SIG_IGN);
        return true;
    }
    // A re-run whose emulator was killed before it started is the serving
    // process's child now: it has nothing to run.
    if (root != nullptr && parent != nullptr && server != nullptr &&
        std::to_string(getppid()) == server) {
        _exit(kExitModule);
    }
    unsetenv(kSimServerVar);
    unsetenv(kSimTmpVar);
    unsetenv(kSimRootVar);
    unsetenv(kSimParentVar);
    return false;
}

namespace {

// A folder of this user's under $TMPDIR (else /tmp); empty when it cannot
// be made, with the message printed.
std::string make_temporary_root() {
    const char *tmp = getenv("TMPDIR");
    const std::string place = tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
    // The tree is reached by its path while it is served: in a folder
    // another user may change, they could swap it for a link between two
    // steps, and this process would make its files where the link points.
    std::string resolved, why;
    if (!kivts_shared::private_place(place, &resolved, &why)) {
        say("cannot make a driver tree in %s (TMPDIR): %s%s",
            kivts_shared::printable(place).c_str(), kivts_shared::printable(why).c_str(),
            resolved.empty() ? "" : "; name a folder only root and this user can change");
        return "";
    }
    std::string templ_text = resolved + "/tsctl-sim-XXXXXX";
    std::vector<char> templ(templ_text.begin(), templ_text.end());
    templ.push_back('\0');
    if (mkdtemp(templ.data()) == nullptr) {
        say("cannot make a driver tree in %s (TMPDIR): %s",
            templ_text.substr(0, templ_text.rfind('/')).c_str(), strerror(errno));
        return "";
    }
    return templ.data();
}

// The input emulator's file, found as execvp finds a program but in the
// absolute folders of PATH only: an empty entry, "." or any other relative
// one names the current folder, which may be another user's (root started
// in /tmp would run an umockdev-run left there). Empty, with errno set,
// when none holds it.
std::string program_in_path(const char *name) {
    const char *path = getenv("PATH");
    std::string folders = path != nullptr ? path : "/bin:/usr/bin";
    int error = ENOENT;
    for (size_t from = 0; from <= folders.size();) {
        size_t end = folders.find(':', from);
        if (end == std::string::npos) {
            end = folders.size();
        }
        const std::string folder = folders.substr(from, end - from);
        from = end + 1;
        if (folder.empty() || folder[0] != '/') {
            continue;
        }
        const std::string file = folder + "/" + name;
        struct stat st;
        if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            if (access(file.c_str(), X_OK) == 0) {
                return file;
            }
            error = EACCES;
        }
    }
    errno = error;
    return "";
}

// The notes a replay gives before its verb runs.
void say_replay_notes(const replay_plan &replaying) {
    if (!replaying.not_reproduced.empty()) {
        say("replay: not reproduced on this host:");
        for (const std::string &item : replaying.not_reproduced) {
            fprintf(stderr, "  %s\n", kivts_shared::printable(item).c_str());
        }
    }
    if (replaying.user.known && replaying.user.uid != 0) {
        say("replay: opens answer as they did for uid %u, who took the capture",
            static_cast<unsigned>(replaying.user.uid));
    }
}

// The children of a process, made by any of its threads or given to any
// of them as orphans.
std::vector<long> children_of(pid_t parent) {
    std::vector<long> pids;
    const std::string tasks = "/proc/" + std::to_string(parent) + "/task";
    if (DIR *d = opendir(tasks.c_str())) {
        while (const dirent *task = readdir(d)) {
            std::ifstream children(tasks + "/" + task->d_name + "/children");
            for (long pid = 0; task->d_name[0] != '.' && children >> pid;) {
                pids.push_back(pid);
            }
        }
        closedir(d);
    }
    return pids;
}

// A stopped run's input emulator: once its child (the re-run, which the
// stop reached through it) has ended, it would go on until its next event
// is due, up to a second of the gesture's timeline, before it ends. The
// child is waited for, 10 s at most, and the emulator then killed; its tree
// is in the run's, which goes.
void end_emulator(pid_t emulator) {
    std::vector<int> ends;
    for (long pid : children_of(emulator)) {
        const int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
        if (fd >= 0) {
            ends.push_back(fd);
        }
    }
    const int64_t deadline = monotonic_usec() + 10000000;
    for (int fd : ends) {
        pollfd ended = {fd, POLLIN, 0};
        int64_t left;
        while ((left = deadline - monotonic_usec()) > 0 &&
               poll(&ended, 1, static_cast<int>((left + 999) / 1000)) < 0 && errno == EINTR) {
        }
        close(fd);
    }
    kill(emulator, SIGKILL);
}

// The children of this process that run this program or the emulator, or
// have ended (a re-run whose emulator was killed, before or after it ran
// this program again): waited for, 5 s at most each, then killed.
// fusermount3, which unmounts the driver once this process ends, is left
// alone.
void wait_for_orphans(const char *self, pid_t besides) {
    std::vector<pid_t> orphans;
    for (long pid : children_of(getpid())) {
        if (pid == besides) {
            continue;
        }
        char exe[PATH_MAX] = {};
        const std::string link = "/proc/" + std::to_string(pid) + "/exe";
        // One that has ended already has no program: its wait is at once.
        const char *name = nullptr;
        if (readlink(link.c_str(), exe, sizeof(exe) - 1) <= 0 || strcmp(exe, self) == 0 ||
            ((name = strrchr(exe, '/')) != nullptr && strcmp(name + 1, kInputEmulator) == 0)) {
            orphans.push_back(static_cast<pid_t>(pid));
        }
    }
    for (pid_t orphan : orphans) {
        int status = 0;
        for (int waited = 0; waitpid(orphan, &status, WNOHANG) == 0; waited++) {
            if (waited == 500) {
                kill(orphan, SIGKILL);
            }
            usleep(10000);
        }
    }
}

// Removes the run's tree in TMPDIR when the run is killed outright
// (SIGKILL is never caught): a process of its own, started before the
// run's mount namespace so that it sees the tree as plain folders, waits
// for the run's end and then removes whatever is left of the tree. It
// holds nothing of the run's but the pipe it reads: no terminal, no
// driver's device, no --sim-dir lock. Told no tree, it removes nothing.
class tree_janitor {
  public:
    tree_janitor() = default;
    tree_janitor(const tree_janitor &) = delete;
    tree_janitor &operator=(const tree_janitor &) = delete;
    ~tree_janitor() { end(); }

    // False when it cannot start: the run goes on, as it did without one.
    bool start() {
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0) {
            return false;
        }
        fflush(nullptr);
        // Named before the fork, so that the name is its own from its first
        // instant: a look at this run's children tells it from the verb's.
        char name[16] = {};
        prctl(PR_GET_NAME, name);
        prctl(PR_SET_NAME, "tsctl-janitor");
        pid_ = fork();
        if (pid_ == 0) {
            watch(p[0]);
        }
        prctl(PR_SET_NAME, name);
        close(p[0]);
        if (pid_ < 0) {
            close(p[1]);
            return false;
        }
        tell_ = p[1];
        return true;
    }
    pid_t pid() const { return pid_; }
    // The tree to remove should the run end before it removes it itself.
    void keep_watch_on(const std::string &root) {
        if (tell_ < 0) {
            return;
        }
        const std::string line = root + '\n';
        if (write(tell_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            close(tell_);
            tell_ = -1;
        }
    }
    // Once the run has removed its tree: the janitor finds nothing left.
    void end() {
        if (tell_ >= 0) {
            close(tell_);
            tell_ = -1;
        }
        while (pid_ > 0 && waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

  private:
    [[noreturn]] static void watch(int from) {
        // Signals meant for the run (Ctrl-C reaches the whole group) are the
        // run's to act on; this one ends when the pipe does.
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
            signal(sig, SIG_IGN);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        for (int fd = STDIN_FILENO; fd <= STDERR_FILENO && null >= 0; fd++) {
            dup2(null, fd);
        }
        if (from > STDERR_FILENO + 1) {
            close_range(STDERR_FILENO + 1, static_cast<unsigned>(from) - 1, 0);
        }
        close_range(static_cast<unsigned>(from) + 1, ~0u, 0);
        std::string told;
        char buf[256];
        ssize_t n;
        while (told.size() <= PATH_MAX &&
               ((n = read(from, buf, sizeof(buf))) > 0 || (n < 0 && errno == EINTR))) {
            told.append(buf, n > 0 ? static_cast<size_t>(n) : 0);
        }
        const size_t end = told.find('\n');
        if (end == std::string::npos || end == 0) {
            _exit(0);
        }
        // Those the run started end with it, and may still write in the tree
        // (or hold a mount there, for fusermount3 to take down) for a while.
        const std::string root = told.substr(0, end);
        struct stat st;
        for (int tries = 0; tries < 100 && lstat(root.c_str(), &st) == 0; tries++) {
            if (!kivts_shared::remove_tree(root)) {
                usleep(20000);
            }
        }
        _exit(0);
    }

    pid_t pid_ = -1;
    int tell_ = -1;
};

// In the run's own mount namespace: /sys a small tmpfs holding only the
// driver's folder, over the host's, which is hidden here and never written.
// False, with nothing left mounted, where it cannot be made.
bool make_private_sys() {
    if (mount("tsctl-sim", "/sys", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
              "mode=0755,size=64k") != 0) {
        return false;
    }
    if (mkdir("/sys/touchscreen", 0755) != 0) {
        umount2("/sys", MNT_DETACH);
        return false;
    }
    return true;
}

// The verb runs in a forked child that runs no program again: it reads
// nothing through the preload and has the plan (standard input's bytes
// included) this process made. It starts while the driver is mounted on
// this namespace's /sys, and loads the module meanwhile; it looks at /sys
// once the mount is there. A stop is passed on to it as to a re-run.
int run_in_namespace(sim_driver *driver, const replay_plan &replaying, stop_signals *stop,
                     bool brief, const verb_runner &run_here) {
    say_replay_notes(replaying);
    // A socket, not a pipe: a child a stop ended before the byte came
    // fails the send, and no SIGPIPE ends this process instead.
    int ready[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ready) != 0) {
        say("cannot make a socket pair: %s", strerror(errno));
        return kExitModule;
    }
    fflush(nullptr);
    const pid_t parent = getpid();
    if (brief) {
        // A verb that ends soon runs on one CPU with the driver's workers
        // (made at the mount, after this): each call then wakes a thread
        // on its own CPU, not on another, which costs several times more
        // in a virtual machine. A watch may go on for hours, and is left
        // free to move.
        cpu_set_t one;
        CPU_ZERO(&one);
        if (const int cpu = sched_getcpu(); cpu >= 0) {
            CPU_SET(cpu, &one);
            sched_setaffinity(0, sizeof(one), &one);
        }
    }
    stop->hold();
    const pid_t child = fork();
    if (child == 0) {
        stop->in_child();
        // The child ends with this process, even when it is killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(kExitModule);
        }
        close(ready[1]);
        // One byte once the driver is served; none when it cannot be, and
        // this process says why.
        const auto served = [&] {
            char byte = 0;
            ssize_t n;
            while ((n = read(ready[0], &byte, 1)) < 0 && errno == EINTR) {
            }
            if (n != 1) {
                _exit(kExitModule);
            }
        };
        // The tree is this namespace's own root: its /sys.
        exit(run_here("/", served));
    }
    stop->forward_to(child);  // and one that came before the fork
    stop->release();
    close(ready[0]);
    std::string error;
    const bool mounted = child > 0 && driver->mount("/sys/touchscreen", true, &error);
    if (mounted) {
        const char byte = 1;
        while (send(ready[1], &byte, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
        }
    }
    close(ready[1]);
    int status = 0;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    stop->restore();
    driver->stop();
    if (child < 0) {
        say("cannot fork: %s", strerror(errno));
        return kExitModule;
    }
    if (!mounted) {
        say("%s", error.c_str());
        return stop->end(kExitModule);
    }
    return stop->end(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

}  // namespace

int run_rerun(char **argv, const options &opt, const run_plan &p, const verb_runner &run_here) {
    // The driver is served by this process: a model of the simulated panel,
    // or the capture as the phone answered it. Nothing of a capture becomes
    // a file on this host.
    if (const std::string why = sim_driver_unavailable(); !why.empty()) {
        say("%s needs the simulated driver's filesystem: %s",
            opt.replay.empty() ? "--sim" : "--replay", why.c_str());
        return kExitModule;
    }
    // Caught before anything is made (a --sim-dir tree, the driver's tree),
    // so that a stop during the setup ends the run below with what it made
    // whole or removed. Ctrl-C reaches the whole process group; a kill may
    // reach this process alone: it is passed on, and the wait ends.
    stop_signals stop(true);
    std::unique_ptr<sim_driver> driver;
    replay_plan replaying;
    std::string error;
    if (opt.replay.empty()) {
        bool usage = false;
        driver = sim_driver::make(opt.sim, opt.sim_dir, &error, &usage);
        if (driver == nullptr) {
            if (usage) {
                return usage_error(error);
            }
            say("%s", error.c_str());
            return kExitModule;
        }
    } else {
        if (!replay_read(opt.replay, &replaying, &error)) {
            say("%s", error.c_str());
            return kExitModule;
        }
        driver = sim_driver::replay(replaying.files, replaying.user);
    }
    // A record replayed plays its events and changes its files at their
    // times (the plan refused events of a plain capture).
    const bool plays = (p.what == verb::events || p.what == verb::record) &&
                       (opt.replay.empty() || replaying.record);
    // A verb that plays input has a tree in TMPDIR, which a kill must not
    // leave behind.
    tree_janitor janitor;
    if (plays) {
        janitor.start();
    }
    // As root the mount lives in a mount namespace of this run's own, gone
    // with its last process however the run ends; otherwise fusermount3
    // unmounts it when this process ends.
    const bool own_namespace = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                               mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (stop.caught() != 0) {
        janitor.end();
        return stop.end(kExitModule);
    }
    if (own_namespace && !plays && make_private_sys()) {
        return run_in_namespace(driver.get(), replaying, &stop, p.what != verb::watch, run_here);
    }
    const std::string root = make_temporary_root();
    if (root.empty()) {
        return kExitModule;
    }
    janitor.keep_watch_on(root);
    play_plan playing;
    std::vector<timed_change> changes;
    for (recorded_change &c : replaying.changes) {
        changes.push_back({c.usec, c.node, std::move(c.reply)});
    }
    const std::string folder = root + "/sys/touchscreen";
    // Made below the tree's own handle, never through a link.
    kivts_shared::handle top(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    kivts_shared::handle sys =
        top.valid() ? kivts_shared::open_folder_at(top.fd(), "sys", true, 0755, true, &error)
                    : kivts_shared::handle();
    bool built =
        sys.valid() &&
        kivts_shared::open_folder_at(sys.fd(), "touchscreen", true, 0755, true, &error).valid();
    if (!built && error.empty()) {
        error = "cannot open " + root + ": " + strerror(errno);
    }
    play_channel channel;
    for (const std::string &note : p.recording_notes) {
        say_warning("--play: %s", note.c_str());
    }
    built = built && driver->mount(folder, false, &error) &&
            (!plays ||
             ((replaying.record ? prepare_replay(root, replaying.events, &changes, &playing, &error)
                                : prepare_play(root, opt.sim, p.recording, &playing, &error)) &&
              make_play_channel(root, &channel, &error)));
    // The controller sets its files through the driver, which notifies them.
    const controller_set set = [&](kivts::node_id node, const std::string &content) {
        driver->controller_sets(node, content);
    };
    for (const play_plan::update &u : playing.before) {
        set(u.node, u.content);
    }
    // A run that cannot start its verb takes down what it made.
    const auto abandon = [&] {
        channel.close_both();
        driver->stop();
        kivts_shared::remove_tree(root);
        return kExitModule;
    };
    char self[PATH_MAX] = {};
    if (plays && readlink("/proc/self/exe", self, sizeof(self) - 1) < 0) {
        say("cannot find this program: %s", strerror(errno));
        return abandon();
    }
    // Beside the driver's folder, where the preload shows it as /sys: the
    // re-run checks by it that the tree is this run's.
    if (!built || !kivts_shared::write_new_file_at(sys.fd(), kSimCheckNode, root, 0644, &error)) {
        say("%s", error.c_str());
        return abandon();
    }

    say_replay_notes(replaying);
    std::string preload = kPreload;
    if (const char *old = getenv("LD_PRELOAD"); old != nullptr && old[0] != '\0') {
        preload += std::string(":") + old;
    }
    fflush(nullptr);
    const std::string parent = std::to_string(getpid());
    // Standard input was read already: the re-run gets the same bytes.
    const bool feed =
        p.target != nullptr && p.target->args == arg_kind::raw_write && p.raw_source == "-";
    int input[2] = {-1, -1};
    if (feed && pipe(input) != 0) {
        say("cannot make a pipe: %s", strerror(errno));
        return abandon();
    }
    // A stopped run's input emulator is killed once its child has ended
    // (end_emulator), or when that child is slow to: the child, stopped as
    // its parent ends, becomes this process's own to wait for.
    if (plays) {
        prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    // Held across the fork: a signal passed on to the child before it has
    // its own actions would be taken by this process's handler in it, and
    // lost; held, it waits for the child's default action, or for this
    // process to know whom to pass it on to.
    stop.hold();
    pid_t child = fork();
    if (child == 0) {
        if (feed) {
            dup2(input[0], STDIN_FILENO);
            close(input[0]);
            close(input[1]);
        }
        stop.in_child();
        // The re-run ends with this process, even when it is killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != static_cast<pid_t>(atol(parent.c_str()))) {
            _exit(kExitModule);
        }
        setenv(kSimRootVar, root.c_str(), 1);
        if (plays) {
            // The emulator starts the re-run under its own preload and tree,
            // which the re-run links to this one.
            setenv(kSimParentVar, std::to_string(getpid()).c_str(), 1);
            setenv(kSimServerVar, parent.c_str(), 1);
            setenv(kPlayVar, play_marks_text(playing.marks).c_str(), 1);
            // The emulator's tree is made in this run's, and goes with it
            // however the emulator ends.
            const char *tmp = getenv("TMPDIR");
            setenv(kSimTmpVar, tmp != nullptr ? (std::string("+") + tmp).c_str() : "-", 1);
            setenv("TMPDIR", root.c_str(), 1);
            // The emulator makes a tree of its own in TMPDIR and leaves it
            // there when it is stopped: it is made in this run's tree, and
            // removed with it.
            setenv("TMPDIR", root.c_str(), 1);
            std::vector<char *> args;
            for (std::string &word : playing.emulator) {
                args.push_back(word.data());
            }
            args.push_back(self);
            for (char **word = argv + 1; *word != nullptr; word++) {
                args.push_back(*word);
            }
            args.push_back(nullptr);
            const std::string emulator = program_in_path(kInputEmulator);
            if (!emulator.empty()) {
                execv(emulator.c_str(), args.data());
            }
            say("cannot run %s (Debian package umockdev): %s", kInputEmulator, strerror(errno));
            _exit(kExitModule);
        }
        setenv(kSimParentVar, parent.c_str(), 1);
        setenv("LD_PRELOAD", preload.c_str(), 1);
        setenv("UMOCKDEV_DIR", root.c_str(), 1);
        execv("/proc/self/exe", argv);
        say("cannot run %s again: %s", argv[0], strerror(errno));
        _exit(kExitModule);
    }
    stop.forward_to(child);  // and one that came before the fork
    stop.release();
    if (feed) {
        close(input[0]);
        // The re-run reads while this writes; a re-run that stopped early
        // ends the write with EPIPE, not with a signal.
        signal(SIGPIPE, SIG_IGN);
        size_t done = 0;
        while (child > 0 && done < p.args.bytes.size()) {
            ssize_t n = write(input[1], p.args.bytes.data() + done, p.args.bytes.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        close(input[1]);
    }
    if (plays && child > 0 && replaying.record) {
        serve_changes(changes, child, stop.flag(), set);
    } else if (plays && child > 0) {
        serve_recognition(playing, channel, child, stop.flag(), set);
    }
    channel.close_both();
    if (plays && child > 0 && stop.caught() != 0) {
        end_emulator(child);
    }
    int status = 0;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (plays) {
        wait_for_orphans(self, janitor.pid());
    }
    stop.restore();
    unlinkat(sys.fd(), kSimCheckNode, 0);
    driver->stop();
    if (!kivts_shared::remove_tree(root, &error)) {
        say_warning("%s", error.c_str());
    }
    janitor.end();
    if (child < 0) {
        say("cannot fork: %s", strerror(errno));
        return kExitModule;
    }
    // Stopped from outside: end as that signal would have, tree removed.
    return stop.end(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

// Under the preload /sys is the simulated tree; without it, stop before
// anything reaches the real driver. Under the input emulator, whose own
// tree the preload maps /sys onto, the driver's files are linked into it
// first (the folder made if need be).
bool join_parent_tree(std::string *root) {
    *root = getenv(kSimRootVar);
    // The input emulator's tree is its own: the driver's files are this one's.
    if (const char *dir = getenv("UMOCKDEV_DIR"); dir != nullptr && *root != dir) {
        const std::string sys = std::string(dir) + "/sys";
        mkdir(sys.c_str(), 0755);
        if (symlink((*root + "/sys/touchscreen").c_str(), (sys + "/touchscreen").c_str()) != 0 ||
            symlink((*root + "/sys/" + kSimCheckNode).c_str(),
                    (sys + "/" + kSimCheckNode).c_str()) != 0) {
            return false;
        }
    }
    // A regular file, read within a bound: a FIFO in its place never waits.
    std::string written, why;
    if (!kivts_shared::read_bounded_at(AT_FDCWD, std::string("/sys/") + kSimCheckNode, PATH_MAX,
                                       false, &written, &why) ||
        *root != written) {
        return false;
    }
    unlink((*root + "/sys/" + kSimCheckNode).c_str());
    return true;
}
#ifdef __ANDROID__
// A device has its real driver, and no simulated one to serve.
std::unique_ptr<sim_driver> sim_driver::make(const std::string &, const std::string &,
                                             std::string *error, bool *usage) {
    *error = "no simulated driver on a device";
    *usage = false;
    return nullptr;
}

std::unique_ptr<sim_driver> sim_driver::replay(std::vector<served_file>, const capturing_user &) {
    return nullptr;
}

std::string sim_driver_unavailable() {
    return "no simulated driver on a device";
}
#endif

}  // namespace tsctl
