// tsctl: drives the touch-screen module the way the platform does: loads it,
// opens one device, calls one field and prints the answer.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <log/log.h>
#include <touchscreen.h>
#include "platform/hw_loader.h"
#include "tools/tsctl_fields.h"
#include "tools/tsctl_sim.h"

namespace tsctl {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitModule = 3;
constexpr int kExitOutput = 4;
constexpr int kExitNotProvided = 5;

constexpr char kSimRootVar[] = "TSCTL_SIM_ROOT";
constexpr char kSimParentVar[] = "TSCTL_SIM_PARENT";
constexpr char kSimCheckNode[] = ".tsctl-sim-check";
// Marks a --sim-dir folder as a tree this tool made, so a later run may replace it.
constexpr char kSimTreeMark[] = ".tsctl-sim-tree";
constexpr char kPreload[] = "libumockdev-preload.so.0";
constexpr size_t kRawWriteMax = 1 << 20;
constexpr uint8_t kLastCode = 18;

const char kUsage[] =
    "Usage: tsctl [OPTIONS] FIELD [ARGS...]\n"
    "       tsctl [OPTIONS] list | status | match SIGNATURE SIGNATURE | demo\n"
    "\n"
    "Loads the touch-screen hardware module as the platform does, opens one\n"
    "device, and calls FIELD, one of the device's 52 fields (see 'tsctl list').\n"
    "\n"
    "  list                 every field, its arguments, and whether the selected\n"
    "                       backend fills it\n"
    "  status               panel identity, backend, and every reader's value\n"
    "  match A B            stage scores and match score of two 29-code signatures\n"
    "  demo                 enrol a gesture and match it, step by step (panel 23)\n"
    "\n"
    "Arguments: numbers in decimal or 0x hex, and on or off for the on/off\n"
    "fields (0|1, FLAG); byte lists as hex bytes, '01 ab 10' or 01ab10; raw data\n"
    "for write_template_data from FILE or stdin (-), never from a terminal.\n"
    "A failure value comes with the module's log lines of the call on stderr,\n"
    "and a negated error number with its meaning.\n"
    "\n"
    "Options:\n"
    "  --module PATH        load this module file; by default the first of\n"
    "                       /vendor/lib64/hw, /system/lib64/hw (lib/hw on 32-bit),\n"
    "                       then the installed prefix's lib/hw, then the build tree\n"
    "  --sim PANEL          run against a simulated driver: 23, 28, 41 or none\n"
    "                       (needs umockdev)\n"
    "  --sim-dir DIR        build the simulated tree in DIR and keep it\n"
    "  --output FILE        write raw data read (gesture points, trace, template)\n"
    "                       to FILE, or - for stdout, instead of a hex dump\n"
    "  --json               print the answer as JSON\n"
    "  -v, --verbose        show the module's log lines on stderr\n"
    "  -h, --help           show this help\n"
    "  -V, --version        show the version\n"
    "\n"
    "Exit status: 0 the call succeeded; 1 it returned a failure value of its\n"
    "family (negative for switches, setters and transfers; -1 for the readers,\n"
    "-1 or -5 for the template readers; 255 for get_detection; 255 or 251 for\n"
    "get_template_detection); 2 usage error, nothing was called; 3 the module\n"
    "or the simulated driver could not be set up; 4 the answer could not be\n"
    "written (standard output or the --output file); 5 the selected backend\n"
    "does not provide the field (nothing was called).\n";

struct options {
    std::string module;
    std::string sim;
    std::string sim_dir;
    std::string output;
    bool json = false;
    bool verbose = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> words;  // the verb and its arguments
};

// A usage error: one line on stderr, nothing called.
int usage_error(const std::string &message) {
    fprintf(stderr, "tsctl: %s\n", message.c_str());
    return kExitUsage;
}

std::string field_usage(const field &f) {
    return std::string("usage: tsctl ") + f.name + (f.usage[0] ? " " : "") + f.usage;
}

bool take_value(int argc, char **argv, int *i, const std::string &arg, const std::string &name,
                std::string *value, std::string *error) {
    const std::string prefix = name + "=";
    if (arg.compare(0, prefix.size(), prefix) == 0) {
        *value = arg.substr(prefix.size());
    } else if (*i + 1 < argc) {
        *value = argv[++*i];
    } else {
        value->clear();
    }
    // An empty value is no value: "--sim $PANEL" with PANEL unset must not
    // fall back to the real driver.
    if (value->empty()) {
        *error = name + " needs a value";
        return false;
    }
    return true;
}

// The options that take a value, as "--name VALUE" or "--name=VALUE".
struct valued {
    const char *name;
    std::string options::*value;
};
const valued kValuedOptions[] = {
    {"--module", &options::module},
    {"--sim", &options::sim},
    {"--sim-dir", &options::sim_dir},
    {"--output", &options::output},
};

std::string option_name(const std::string &arg) {
    return arg.substr(0, arg.find('='));
}

std::string *valued_option(options *opt, const std::string &arg) {
    for (const valued &v : kValuedOptions) {
        if (option_name(arg) == v.name) {
            return &(opt->*v.value);
        }
    }
    return nullptr;
}

// Options may stand anywhere; anything else, "-5" included, is a word.
bool parse_options(int argc, char **argv, options *opt, std::string *error) {
    bool words_only = false;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (words_only || arg.size() < 2 || arg[0] != '-' ||
            (arg[1] != '-' && arg != "-v" && arg != "-h" && arg != "-V")) {
            opt->words.push_back(arg);
        } else if (arg == "--") {
            words_only = true;
        } else if (arg == "-h" || arg == "--help") {
            opt->help = true;
        } else if (arg == "-V" || arg == "--version") {
            opt->version = true;
        } else if (arg == "-v" || arg == "--verbose") {
            opt->verbose = true;
        } else if (arg == "--json") {
            opt->json = true;
        } else if (std::string *value = valued_option(opt, arg)) {
            if (!take_value(argc, argv, &i, arg, option_name(arg), value, error)) {
                return false;
            }
        } else {
            *error = "unknown option " + arg + " (see tsctl --help)";
            return false;
        }
    }
    return true;
}

// ---- what a run does, decided before anything is loaded -------------------

enum class verb { call, list, status, match, demo };

struct plan {
    verb what = verb::call;
    const field *target = nullptr;
    call_args args;
    std::string raw_source;  // write_template_data's input
};

bool codes_only(const std::vector<uint8_t> &sig) {
    for (uint8_t b : sig) {
        if (b > kLastCode) {
            return false;
        }
    }
    return true;
}

// All of a raw write's data, at most 1 MiB, or why not.
bool read_input(const std::string &path, std::vector<uint8_t> *data, std::string *error) {
    FILE *f = path == "-" ? stdin : fopen(path.c_str(), "rb");
    if (f == nullptr) {
        *error = "cannot read " + path + ": " + strerror(errno);
        return false;
    }
    uint8_t buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0 && data->size() <= kRawWriteMax) {
        data->insert(data->end(), buf, buf + n);
    }
    const bool ok = !ferror(f);
    const int saved = errno;
    if (f != stdin) {
        fclose(f);
    }
    if (!ok || data->size() > kRawWriteMax) {
        *error = (path == "-" ? std::string("standard input") : path) + ": " +
                 (ok ? "more than 1 MiB of data" : strerror(saved));
        return false;
    }
    return true;
}

int make_plan(const options &opt, plan *p) {
    if (opt.words.empty()) {
        return usage_error("no field given (see tsctl --help)");
    }
    if (!opt.sim.empty() && !is_sim_panel(opt.sim)) {
        return usage_error("--sim takes 23, 28, 41 or none, not '" + opt.sim + "'");
    }
    if (!opt.sim_dir.empty() && opt.sim.empty()) {
        return usage_error("--sim-dir goes with --sim");
    }
    const std::string &name = opt.words[0];
    const std::vector<std::string> rest(opt.words.begin() + 1, opt.words.end());
    std::string error;

    if (name == "list" || name == "status" || name == "demo") {
        p->what = name == "list" ? verb::list : name == "status" ? verb::status : verb::demo;
        if (!rest.empty()) {
            return usage_error(name + " takes no arguments; usage: tsctl " + name);
        }
    } else if (name == "match") {
        p->what = verb::match;
        const field *f = find_field("get_match_score");
        if (!parse_args(*f, rest, &p->args, &error)) {
            return usage_error("match: " + error + "; usage: tsctl match SIGNATURE SIGNATURE");
        }
    } else {
        p->target = find_field(name);
        if (p->target == nullptr) {
            return usage_error("unknown field '" + name + "' (see tsctl list)");
        }
        if (!parse_args(*p->target, rest, &p->args, &error)) {
            return usage_error(name + ": " + error + "; " + field_usage(*p->target));
        }
        if (p->target->args == arg_kind::raw_write) {
            p->raw_source = raw_write_source(rest);
            if (p->raw_source == "-" && isatty(STDIN_FILENO)) {
                return usage_error(name +
                                   " reads its data from a file or a pipe, not from a terminal; " +
                                   field_usage(*p->target));
            }
            if (p->raw_source != "-") {
                struct stat st;
                if (stat(p->raw_source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
                    return usage_error(name + ": cannot read '" + p->raw_source +
                                       "': " + (errno ? strerror(errno) : "not a file") + "; " +
                                       field_usage(*p->target));
                }
                if (static_cast<size_t>(st.st_size) > kRawWriteMax) {
                    return usage_error(name + ": '" + p->raw_source + "' is larger than 1 MiB; " +
                                       field_usage(*p->target));
                }
            }
            // All input is read and checked before anything is loaded or made.
            if (!read_input(p->raw_source, &p->args.bytes, &error)) {
                return usage_error(name + ": " + error + "; " + field_usage(*p->target));
            }
        }
    }
    if ((p->what == verb::match || (p->target && p->target->args == arg_kind::signature_pair)) &&
        (!codes_only(p->args.bytes) || !codes_only(p->args.second))) {
        return usage_error("a signature holds direction codes 0 to 18; usage: tsctl " + name +
                           " SIGNATURE SIGNATURE");
    }
    const bool raw_out =
        p->target && (p->target->args == arg_kind::points || p->target->args == arg_kind::raw_read);
    if (opt.json && opt.output == "-") {
        return usage_error("--json and --output - would both write to standard output");
    }
    if (opt.json && p->what == verb::demo) {
        return usage_error("demo shows its steps as text; it has no --json form");
    }
    if (!opt.output.empty() && !raw_out) {
        return usage_error(
            "--output goes with get_gesture_points, read_trace_data and "
            "read_template_data");
    }
    return kExitOk;
}

// ---- the simulated driver ------------------------------------------------

// The re-run under the preload: its parent set both variables for it. The
// caller's own environment may hold them too, and then they mean nothing.
bool sim_child() {
    const char *root = getenv(kSimRootVar);
    const char *parent = getenv(kSimParentVar);
    if (root != nullptr && parent != nullptr && std::to_string(getppid()) == parent) {
        return true;
    }
    unsetenv(kSimRootVar);
    unsetenv(kSimParentVar);
    return false;
}

// The re-run, and the signal that asked this process to stop, if any.
volatile sig_atomic_t sim_child_pid = 0;
volatile sig_atomic_t stop_signal = 0;

// Ctrl-C reaches the whole process group; a kill may reach this process
// alone: pass it on, and let the wait end so the tree is removed.
void forward_stop(int sig) {
    stop_signal = sig;
    if (sim_child_pid > 0) {
        kill(sim_child_pid, sig);
    }
}

// Builds the tree and runs this very command again under the preload.
int run_simulated(char **argv, const options &opt, const plan &p) {
    std::string root = opt.sim_dir;
    bool temporary = root.empty();
    if (temporary) {
        const char *tmp = getenv("TMPDIR");
        std::string templ_text =
            std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/tsctl-sim-XXXXXX";
        std::vector<char> templ(templ_text.begin(), templ_text.end());
        templ.push_back('\0');
        if (mkdtemp(templ.data()) == nullptr) {
            fprintf(stderr, "tsctl: cannot make a simulated tree: %s\n", strerror(errno));
            return kExitModule;
        }
        root = templ.data();
    } else {
        // Built afresh every run: a tree this tool made is replaced; a folder
        // holding anything else is left alone.
        if (DIR *dir = opendir(root.c_str())) {
            bool empty = true;
            while (const struct dirent *e = readdir(dir)) {
                empty = empty && (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0);
            }
            closedir(dir);
            struct stat st;
            const bool ours = stat((root + "/" + kSimTreeMark).c_str(), &st) == 0;
            if (!empty && !ours) {
                return usage_error("--sim-dir " + root +
                                   " holds files tsctl did not make; give a new or empty folder");
            }
            if (ours) {
                sim_remove(root);
            }
        }
        mkdir(root.c_str(), 0755);
        char resolved[PATH_MAX];
        if (realpath(root.c_str(), resolved) == nullptr) {
            fprintf(stderr, "tsctl: cannot use %s: %s\n", root.c_str(), strerror(errno));
            return kExitModule;
        }
        root = resolved;
    }
    std::string error;
    const std::string check = root + "/sys/touchscreen/" + kSimCheckNode;
    FILE *f = nullptr;
    FILE *mark = fopen((root + "/" + kSimTreeMark).c_str(), "w");
    if (mark != nullptr) {
        fclose(mark);
    }
    if (!sim_populate(root, opt.sim, &error) || (f = fopen(check.c_str(), "w")) == nullptr ||
        fputs(root.c_str(), f) < 0 || fclose(f) != 0) {
        fprintf(stderr, "tsctl: %s\n", error.empty() ? strerror(errno) : error.c_str());
        if (temporary) {
            sim_remove(root);
        }
        return kExitModule;
    }

    std::string preload = kPreload;
    if (const char *old = getenv("LD_PRELOAD"); old != nullptr && old[0] != '\0') {
        preload += std::string(":") + old;
    }
    fflush(nullptr);
    const std::string parent = std::to_string(getpid());
    struct sigaction stop = {};
    stop.sa_handler = forward_stop;
    sigemptyset(&stop.sa_mask);
    struct sigaction saved[3];
    const int stops[] = {SIGINT, SIGTERM, SIGHUP};
    for (int i = 0; i < 3; i++) {
        sigaction(stops[i], &stop, &saved[i]);
    }
    // Standard input was read already: the re-run gets the same bytes.
    const bool feed =
        p.target != nullptr && p.target->args == arg_kind::raw_write && p.raw_source == "-";
    int input[2] = {-1, -1};
    if (feed && pipe(input) != 0) {
        fprintf(stderr, "tsctl: cannot make a pipe: %s\n", strerror(errno));
        return kExitModule;
    }
    pid_t child = fork();
    if (child == 0) {
        if (feed) {
            dup2(input[0], STDIN_FILENO);
            close(input[0]);
            close(input[1]);
        }
        for (int i = 0; i < 3; i++) {
            sigaction(stops[i], &saved[i], nullptr);
        }
        setenv(kSimParentVar, parent.c_str(), 1);
        setenv("LD_PRELOAD", preload.c_str(), 1);
        setenv("UMOCKDEV_DIR", root.c_str(), 1);
        setenv(kSimRootVar, root.c_str(), 1);
        execv("/proc/self/exe", argv);
        fprintf(stderr, "tsctl: cannot run %s again: %s\n", argv[0], strerror(errno));
        _exit(kExitModule);
    }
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
    sim_child_pid = child;
    if (stop_signal != 0 && child > 0) {
        kill(child, stop_signal);  // arrived between the fork and now
    }
    int status = 0;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    sim_child_pid = 0;
    for (int i = 0; i < 3; i++) {
        sigaction(stops[i], &saved[i], nullptr);
    }
    unlink(check.c_str());
    if (temporary) {
        sim_remove(root);
    }
    if (child < 0) {
        fprintf(stderr, "tsctl: cannot fork: %s\n", strerror(errno));
        return kExitModule;
    }
    if (stop_signal != 0) {
        // Stopped from outside: end as that signal would have, tree removed.
        signal(stop_signal, SIG_DFL);
        raise(stop_signal);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Under the preload /sys is the simulated tree; without it, stop before
// anything reaches the real driver.
bool sim_active(std::string *root) {
    *root = getenv(kSimRootVar);
    char buf[PATH_MAX] = {};
    int fd = open((std::string("/sys/touchscreen/") + kSimCheckNode).c_str(), O_RDONLY);
    ssize_t n = fd >= 0 ? read(fd, buf, sizeof(buf) - 1) : -1;
    if (fd >= 0) {
        close(fd);
    }
    if (n <= 0 || *root != std::string(buf, static_cast<size_t>(n))) {
        return false;
    }
    unlink((*root + "/sys/touchscreen/" + kSimCheckNode).c_str());
    return true;
}

// ---- the module's log ----------------------------------------------------

using log_line = kivts_support::LogLine;

bool log_to_stderr = false;

void capture_log(const __android_log_message *msg) {
    kivts_support::capture_line(msg);
    if (log_to_stderr) {
        __android_log_stderr_logger(msg);
    }
}

std::vector<log_line> take_log() {
    return kivts_support::take_captured_lines();
}

std::string brief(const log_line &l) {
    char p = kivts_support::priority_letter(l.priority);
    std::string text = l.message;
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    std::string shown;
    for (char c : text) {
        shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return std::string(1, p) + "/" + l.tag + ": " + shown;
}

// ---- the module ------------------------------------------------------------

std::string exe_dir() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) {
        return "";
    }
    std::string s(path, static_cast<size_t>(n));
    return s.substr(0, s.find_last_of('/'));
}

struct loaded {
    const hw_module_t *module = nullptr;
    touchscreen_device *device = nullptr;

    void *symbol(const char *name) const { return dlsym(module->dso, name); }
    ~loaded() {
        if (device != nullptr) {
            device->common.close(&device->common);
        }
        hw_module_unload(module);
    }
};

int load_module(const options &opt, loaded *m) {
    char error[1024] = {};
    if (!opt.module.empty()) {
        if (hw_module_load_file(opt.module.c_str(), TOUCHSCREEN_HARDWARE_MODULE_ID, &m->module,
                                error, sizeof(error)) != 0) {
            fprintf(stderr, "tsctl: %s\n", error);
            return kExitModule;
        }
        return kExitOk;
    }
#ifdef __LP64__
    std::vector<std::string> dirs = {"/vendor/lib64/hw", "/system/lib64/hw"};
#else
    std::vector<std::string> dirs = {"/vendor/lib/hw", "/system/lib/hw"};
#endif
    dirs.push_back(exe_dir() + "/../hw");                           // the build tree
    dirs.push_back(exe_dir() + "/../" KIVTS_INSTALL_LIBDIR "/hw");  // an installed prefix
    dirs.push_back(KIVTS_MODULE_DIR);
    std::string tried;
    for (const std::string &dir : dirs) {
        const std::string file = dir + "/" TOUCHSCREEN_HARDWARE_MODULE_ID ".default.so";
        if (access(file.c_str(), F_OK) != 0) {
            tried += (tried.empty() ? "" : ", ") + dir;
            continue;
        }
        if (hw_module_load(dir.c_str(), TOUCHSCREEN_HARDWARE_MODULE_ID, &m->module, error,
                           sizeof(error)) != 0) {
            fprintf(stderr, "tsctl: %s\n", error);
            return kExitModule;
        }
        if (opt.verbose) {
            fprintf(stderr, "tsctl: loaded %s\n", file.c_str());
        }
        return kExitOk;
    }
    fprintf(stderr, "tsctl: no " TOUCHSCREEN_HARDWARE_MODULE_ID ".default.so in %s\n",
            tried.c_str());
    return kExitModule;
}

int open_device(loaded *m) {
    hw_device_t *device = nullptr;
    int rc = hw_module_open(m->module, "touchscreen", &device);
    if (rc != 0 || device == nullptr) {
        fprintf(stderr, "tsctl: the module's open failed: %d\n", rc);
        return kExitModule;
    }
    m->device = reinterpret_cast<touchscreen_device *>(device);
    return kExitOk;
}

// The registry entry for the identity, as open selects it in a fresh process.
const char *backend_name(const loaded &m, int identity, const gesture_if **table) {
    static const char *const kTables[] = {"syna_gesture_if", "syna3718_gesture_if",
                                          "gtp_gesture_if"};
    *table = nullptr;
    const auto *registry = static_cast<const gesture_couple *>(m.symbol("gesture_couple_array"));
    if (registry == nullptr) {
        return "none";
    }
    for (int i = 0; i < GESTURE_COUPLE_COUNT; i++) {
        if (registry[i].touchpanel_id != identity) {
            continue;
        }
        *table = registry[i].gesture_if;
        for (const char *name : kTables) {
            if (m.symbol(name) == *table) {
                return name;
            }
        }
        return "unknown";
    }
    return "none";
}

// ---- output ------------------------------------------------------------------

std::string json_string(const std::string &s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char b[8];
            snprintf(b, sizeof(b), "\\u%04x", c);
            out += b;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string hex_compact(const std::vector<uint8_t> &bytes) {
    std::string s = hex_list(bytes);
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}

void hex_dump(const std::vector<uint8_t> &data) {
    for (size_t off = 0; off < data.size(); off += 16) {
        printf("%08zx ", off);
        for (size_t i = 0; i < 16; i++) {
            if (off + i < data.size()) {
                printf(" %02x", data[off + i]);
            } else {
                printf("   ");
            }
        }
        printf("  |");
        for (size_t i = 0; i < 16 && off + i < data.size(); i++) {
            unsigned char c = data[off + i];
            putchar(c >= 0x20 && c < 0x7f ? c : '.');
        }
        printf("|\n");
    }
}

bool write_output(const std::string &path, const std::vector<uint8_t> &data) {
    FILE *f = path == "-" ? stdout : fopen(path.c_str(), "wb");
    if (f == nullptr) {
        fprintf(stderr, "tsctl: cannot write %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = (f == stdout ? fflush(f) == 0 : fclose(f) == 0) && ok;
    if (!ok) {
        fprintf(stderr, "tsctl: cannot write %s: %s\n", path.c_str(), strerror(errno));
    }
    return ok;
}

// ---- the verbs -----------------------------------------------------------------

// The identity the device's open read, from its probe's log line; the
// selection follows from it without reading the driver again.
bool opened_identity(const std::vector<log_line> &open_log, int *identity) {
    for (const log_line &l : open_log) {
        if (sscanf(l.message.c_str(), "buf = %d", identity) == 1) {
            return true;
        }
    }
    return false;
}

// The backend the open selected, and its table (null for none).
const char *selected_backend(const loaded &m, const std::vector<log_line> &open_log,
                             const gesture_if **table) {
    int identity = 0;
    *table = nullptr;
    return opened_identity(open_log, &identity) ? backend_name(m, identity, table) : "none";
}

// The results that are negated error numbers: the direct functions' (but
// the identity probe's -1, a failed read) and the template backend's -5 and
// -22.
bool is_errno_result(const field &f, int value) {
    if (f.slot < 0) {
        return value < 0 && !(f.number == 14 && value == -1);
    }
    return value == -EIO || value == -EINVAL;
}

// What the module does with a value its field does not take as such.
void warn_of_coercion(const field &f, int value) {
    int high = 0;
    if (strcmp(f.usage, "0|1") == 0 && value != 0 && value != 1) {
        fprintf(stderr, "tsctl: warning: %s takes 0 or 1: %d switches it off\n", f.name, value);
    } else if (strcmp(f.usage, "FLAG") == 0 && value != 0 && value != 1) {
        fprintf(stderr, "tsctl: warning: %s takes 0 or 1: %d switches it on\n", f.name, value);
    } else if (f.slot < 0 && sscanf(f.usage, "0..%d", &high) == 1 && (value < 0 || value > high)) {
        fprintf(stderr, "tsctl: warning: %s takes 0 to %d: %d writes 0 instead\n", f.name, high,
                value);
    }
}

int run_call(const options &opt, plan &p, loaded &m, const std::vector<log_line> &open_log) {
    const field &f = *p.target;
    if (f.args == arg_kind::int_value) {
        warn_of_coercion(f, p.args.value);
    }
    if (f.slot >= 0) {
        const gesture_if *table = nullptr;
        const char *backend = selected_backend(m, open_log, &table);
        if (!is_filled(f, table)) {
            if (table == nullptr) {
                fprintf(stderr,
                        "tsctl: no backend is selected for this panel: %s is not provided\n",
                        f.name);
            } else {
                fprintf(stderr, "tsctl: backend %s does not provide %s\n", backend, f.name);
            }
            return kExitNotProvided;
        }
    }
    call_result r = invoke(f, m.device, p.args);
    const bool failed = is_failure(f, r.value);
    // A failure explains itself: what the number means, and what the module
    // logged meanwhile (already shown with -v).
    std::vector<log_line> call_log = take_log();
    if (failed) {
        if (!log_to_stderr) {
            for (const log_line &l : call_log) {
                fprintf(stderr, "%s\n", brief(l).c_str());
            }
        }
        if (is_errno_result(f, r.value)) {
            fprintf(stderr, "tsctl: %s: %d (%s)\n", f.name, r.value, strerror(-r.value));
        }
    }
    const bool raw = f.args == arg_kind::points || f.args == arg_kind::raw_read;
    if (r.has_data && !opt.output.empty() && !write_output(opt.output, r.data)) {
        return kExitOutput;
    }
    if (opt.json) {
        std::string out = "{\"field\":" + json_string(f.name) +
                          ",\"result\":" + std::to_string(r.value) +
                          ",\"failed\":" + (failed ? "true" : "false");
        if (r.has_data && opt.output.empty()) {
            out += raw ? ",\"data\":" + json_string(hex_compact(r.data))
                       : ",\"bytes\":" + json_string(hex_list(r.data));
        }
        printf("%s}\n", out.c_str());
    } else if (opt.output != "-") {
        printf("%d\n", r.value);
        if (r.has_data && opt.output.empty()) {
            if (raw) {
                hex_dump(r.data);
            } else {
                printf("%s\n", hex_list(r.data).c_str());
            }
        }
    }
    return failed ? kExitFailed : kExitOk;
}

int run_list(const options &opt, loaded &m, const std::vector<log_line> &open_log) {
    const gesture_if *table = nullptr;
    const char *backend = selected_backend(m, open_log, &table);
    if (opt.json) {
        std::string out = "{\"backend\":" + json_string(backend) + ",\"fields\":[";
        for (size_t i = 0; i < kFieldCount; i++) {
            const field &f = kFields[i];
            out += std::string(i ? "," : "") + "{\"number\":" + std::to_string(f.number) +
                   ",\"name\":" + json_string(f.name) + ",\"arguments\":" + json_string(f.usage) +
                   ",\"filled\":" + (is_filled(f, table) ? "true" : "false") + "}";
        }
        printf("%s]}\n", out.c_str());
        return kExitOk;
    }
    printf("backend: %s\n", backend);
    printf("%3s  %-26s %-20s %s\n", "no", "field", "arguments", "slot");
    for (size_t i = 0; i < kFieldCount; i++) {
        const field &f = kFields[i];
        const char *state = f.slot < 0 ? "direct" : is_filled(f, table) ? "filled" : "-";
        printf("%3d  %-26s %-20s %s\n", f.number, f.name, f.usage, state);
    }
    return kExitOk;
}

// Exits with 1 when the identity read failed; every reader's failure is marked.
int run_status(const options &opt, loaded &m) {
    const int identity = m.device->get_touchpanel_id();
    const bool identity_failed = identity < 0;
    const gesture_if *table = nullptr;
    const char *backend = backend_name(m, identity, &table);
    std::string json = "{\"identity\":" + std::to_string(identity) +
                       ",\"identity_failed\":" + (identity_failed ? "true" : "false") +
                       ",\"backend\":" + json_string(backend) + ",\"readers\":{";
    if (!opt.json) {
        printf("%-26s %d%s\n", "panel identity", identity, identity_failed ? "  (failed)" : "");
        printf("%-26s %s\n", "backend", backend);
    }
    bool first = true;
    for (size_t i = 0; i < kFieldCount; i++) {
        const field &f = kFields[i];
        if (!f.reader || f.number == 14 || !is_filled(f, table)) {
            continue;
        }
        call_result r = invoke(f, m.device, call_args());
        const bool failed = is_failure(f, r.value);
        if (opt.json) {
            json += std::string(first ? "" : ",") + json_string(f.name) +
                    ":{\"result\":" + std::to_string(r.value) +
                    ",\"failed\":" + (failed ? "true" : "false");
            if (r.has_data) {
                json += ",\"bytes\":" + json_string(hex_list(r.data));
            }
            json += "}";
        } else {
            printf("%-26s %d%s%s%s\n", f.name, r.value, r.has_data ? "  " : "",
                   r.has_data ? hex_list(r.data).c_str() : "", failed ? "  (failed)" : "");
        }
        first = false;
    }
    if (opt.json) {
        printf("%s}}\n", json.c_str());
    }
    return identity_failed ? kExitFailed : kExitOk;
}

// The stage scores are what the module logs on the way.
int run_match(const options &opt, const plan &p, loaded &m) {
    using match_fn = int (*)(const uint8_t *, const uint8_t *, const void *, const void *);
    auto match = reinterpret_cast<match_fn>(
        m.symbol("synaptics_touchscreen_user_define_gesture_GetMatchScore"));
    if (match == nullptr) {
        fprintf(stderr, "tsctl: the module exports no match score\n");
        return kExitModule;
    }
    take_log();
    const int score = match(p.args.bytes.data(), p.args.second.data(), nullptr, nullptr);
    std::vector<int> stages;
    for (const log_line &l : take_log()) {
        int stage = 0;
        if (sscanf(l.message.c_str(), "Score after %*s stage: %d", &stage) == 1) {
            stages.push_back(stage);
        }
    }
    if (opt.json) {
        std::string out = "{\"stages\":[";
        for (size_t i = 0; i < stages.size(); i++) {
            if (i > 0) {
                out += ',';
            }
            out += std::to_string(stages[i]);
        }
        printf("%s],\"score\":%d}\n", out.c_str(), score);
    } else {
        for (size_t i = 0; i < stages.size(); i++) {
            printf("stage %zu  %d\n", i + 1, stages[i]);
        }
        printf("score    %d\n", score);
    }
    return kExitOk;
}

void show_log() {
    for (const log_line &l : take_log()) {
        printf("   log: %s\n", brief(l).c_str());
    }
}

std::string shown_file(const std::string &root, const char *node) {
    FILE *f = fopen((root + "/sys/touchscreen/" + node).c_str(), "rb");
    if (f == nullptr) {
        return "(missing)";
    }
    char buf[64];
    size_t n = fread(buf, 1, sizeof(buf), f);
    fclose(f);
    std::string shown = "\"";
    for (size_t i = 0; i < n; i++) {
        shown += buf[i] == '\n' ? "\\n" : buf[i] == '\0' ? "\\0" : std::string(1, buf[i]);
    }
    return shown + "\"";
}

// The road of a typical request: enrol a gesture and match what the driver saw.
int run_demo(const std::string &sim_root, const std::vector<log_line> &open_log, loaded &m) {
    touchscreen_device *d = m.device;
    printf("1. open the device: the module reads the panel identity and picks a backend\n");
    const gesture_if *table = nullptr;
    take_log();
    const int identity = d->get_touchpanel_id();
    take_log();
    const char *backend = backend_name(m, identity, &table);
    printf("   identity %d, backend %s\n", identity, backend);
    for (const log_line &l : open_log) {
        printf("   log: %s\n", brief(l).c_str());
    }
    if (identity != 23) {
        printf("   the demo needs panel 23, the guest backend (try tsctl --sim 23 demo)\n");
        return kExitFailed;
    }

    printf("2. set_enrol(1): the controller records the next gesture drawn\n");
    int rc = d->set_enrol(1);
    printf("   result %d", rc);
    if (!sim_root.empty()) {
        printf("; the driver's guest/enrol now holds %s",
               shown_file(sim_root, "guest/enrol").c_str());
    }
    printf("\n");
    show_log();
    if (rc != 0) {
        return kExitFailed;
    }

    printf("3. get_signature: the signature of the gesture the user drew\n");
    uint8_t drawn[64] = {};
    int count = 0;
    rc = d->get_signature(drawn, &count);
    std::vector<uint8_t> signature(drawn, drawn + (rc == 0 ? count : 0));
    printf("   result %d, %d codes: %s\n", rc, count, hex_list(signature).c_str());
    show_log();
    if (rc != 0 || count < 29) {
        printf("   a match needs 29 codes\n");
        return kExitFailed;
    }

    printf("4. get_match_score: the drawn signature against the one stored at enrolment\n");
    const std::vector<uint8_t> stored = {5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 7, 7, 8, 8, 9,
                                         9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    printf("   stored: %s\n", hex_list(stored).c_str());
    const int score = d->get_match_score(drawn, stored.data(), nullptr, nullptr);
    show_log();
    printf("   match score %d of 100\n", score);
    return kExitOk;
}

}  // namespace
}  // namespace tsctl

namespace tsctl {
int run_tool(int argc, char **argv);
}

// Whatever a run printed must reach its reader: a failed write of standard
// output is an error of its own.
int main(int argc, char **argv) {
    int rc = tsctl::run_tool(argc, argv);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "tsctl: cannot write standard output: %s\n", strerror(errno));
        return tsctl::kExitOutput;
    }
    return rc;
}

int tsctl::run_tool(int argc, char **argv) {
    options opt;
    std::string error;
    if (!parse_options(argc, argv, &opt, &error)) {
        return usage_error(error);
    }
    if (opt.help) {
        fputs(kUsage, stdout);
        return kExitOk;
    }
    if (opt.version) {
        printf("tsctl %s\n", KIVTS_VERSION);
        return kExitOk;
    }
    plan p;
    if (int rc = make_plan(opt, &p); rc != kExitOk) {
        return rc;
    }

    std::string sim_root;
    if (!opt.sim.empty()) {
        if (!sim_child()) {
            return run_simulated(argv, opt, p);
        }
        if (!sim_active(&sim_root)) {
            fprintf(stderr, "tsctl: --sim needs umockdev's %s (Debian package umockdev)\n",
                    kPreload);
            return kExitModule;
        }
    }

    log_to_stderr = opt.verbose;
    __android_log_set_logger(capture_log);

    loaded m;
    if (int rc = load_module(opt, &m); rc != kExitOk) {
        return rc;
    }
    if (p.what == verb::match) {
        return run_match(opt, p, m);
    }
    if (int rc = open_device(&m); rc != kExitOk) {
        return rc;
    }
    std::vector<log_line> open_log = take_log();
    switch (p.what) {
        case verb::list:
            return run_list(opt, m, open_log);
        case verb::status:
            return run_status(opt, m);
        case verb::demo:
            return run_demo(sim_root, open_log, m);
        default:
            return run_call(opt, p, m, open_log);
    }
}
