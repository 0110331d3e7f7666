// SPDX-License-Identifier: Apache-2.0
// tsctl's arguments: options anywhere, a verb and its arguments, all checked
// (and raw input read) before anything is loaded or made.
#include "tools/cli/options.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "driver/limits.h"
#include "shared/files.h"
#include "tools/cli/message.h"
#include "tools/sim/tree.h"
#include "tools/tsctl/verb_table.h"

namespace tsctl {

namespace {

const char kUsageArguments[] =
    "Arguments: numbers in decimal or 0x hex, and on or off for the on/off\n"
    "fields (0|1, FLAG); byte lists as hex bytes, '01 ab 10' or 01ab10; raw data\n"
    "for write_template_data from FILE or stdin (-), never from a terminal.\n"
    "A failure value comes with the module's log lines of the call on stderr,\n"
    "and a negated error number with its meaning.\n"
    "\n"
    "Options:\n"
    "  --module PATH        load this module file; by default the file the platform\n"
    "                       loader would load, then the installed prefix's lib/hw,\n"
    "                       then the build tree\n"
    "  --sim PANEL          run against a simulated driver: ";
// The panels --sim takes stand between the two.
const char kUsageOptions[] =
    "\n"
    "                       (needs umockdev)\n"
    "  --replay DIR         run against a private copy of a tree made by capture\n"
    "  --sim-dir DIR        build the simulated (or replayed) tree in DIR and keep it\n"
    "  --svg FILE           show, match: draw the signature (or both, overlaid with\n"
    "                       the alignment; with --matrix a heat map) as SVG\n"
    "  --matrix DIR         match: the score of every pair of the signatures in DIR\n"
    "  --output FILE        write raw data read (gesture points, trace, template)\n"
    "                       to FILE, or - for stdout, instead of a hex dump\n"
    "  --json               print the answer as JSON (watch, events: one object a\n"
    "                       line)\n"
    "  --force              send a value the module coerces (2 to an on/off field, a\n"
    "                       class mask out of range), as the module coerces it\n"
    "  -y, --yes            change the real driver's gestures (demo, set_enrol,\n"
    "                       clear_template, write_template_data) without asking\n"
    "  --verify             read a written attribute back; exit 1 when it differs\n"
    "  --no-read            doctor: read no file but the identity, for drivers\n"
    "                       whose reads have side effects\n"
    "  --interval MS        watch, events --watch: milliseconds between calls\n"
    "                       (default 100)\n"
    "  --count N            watch: stop after N calls; events: after N input events\n"
    "                       (default: until Ctrl-C)\n"
    "  --input PATH         events: this event device, not the first touch screen\n"
    "  --watch              events: the words after the verb are readers to call\n"
    "                       beside the events, a line when an answer changes\n"
    "  --play FILE          events --sim: play this recording (getevent -lt text or\n"
    "                       evemu events) instead of the drawn gesture\n"
    "  -v, --verbose        show the module's log lines on stderr\n"
    "  -h, --help           show this help\n"
    "  -V, --version        show the version\n"
    "\n"
    "Exit status: 0 the call succeeded; 1 it returned a failure value of its\n"
    "family (negative for switches, setters and transfers; -1 for the readers,\n"
    "-1 or -5 for the template readers; 255 for get_detection; 255 or 251 for\n"
    "get_template_detection), or doctor found a problem; 2 usage error, nothing\n"
    "was called; 3 the module or the simulated driver could not be set up; 4 the\n"
    "answer could not be written (standard output, the --output file, the capture\n"
    "folder); 5 the selected backend does not provide the field (nothing was\n"
    "called).\n";

}  // namespace

std::string usage_details() {
    return kUsageArguments + sim_panels_text() + kUsageOptions;
}

int usage_error(const std::string &message) {
    say("%s", message.c_str());
    return kExitUsage;
}

namespace {

std::string field_usage(const field &f) {
    const std::string args = usage_of(f);
    return std::string("usage: tsctl ") + f.name + (args.empty() ? "" : " ") + args;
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
    {"--module", &options::module},   {"--sim", &options::sim},
    {"--sim-dir", &options::sim_dir}, {"--replay", &options::replay},
    {"--output", &options::output},   {"--interval", &options::interval},
    {"--count", &options::count},     {"--svg", &options::svg},
    {"--matrix", &options::matrix},   {"--input", &options::input},
    {"--play", &options::play},
};

// The options without a value.
struct flag {
    const char *name;
    const char *letter;
    bool options::*value;
};
const flag kFlags[] = {
    {"--help", "-h", &options::help},
    {"--version", "-V", &options::version},
    {"--verbose", "-v", &options::verbose},
    {"--json", nullptr, &options::json},
    {"--no-read", nullptr, &options::no_read},
    {"--force", nullptr, &options::force},
    {"--yes", "-y", &options::yes},
    {"--verify", nullptr, &options::verify},
    {"--watch", nullptr, &options::watch},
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

bool *flag_option(options *opt, const std::string &arg) {
    for (const flag &f : kFlags) {
        if (arg == f.name || (f.letter != nullptr && arg == f.letter)) {
            return &(opt->*f.value);
        }
    }
    return nullptr;
}

// A long option, or one of the flags' letters: "-5" is a word.
bool is_option(const std::string &arg) {
    if (arg.size() >= 2 && arg[0] == '-' && arg[1] == '-') {
        return true;
    }
    for (const flag &f : kFlags) {
        if (f.letter != nullptr && arg == f.letter) {
            return true;
        }
    }
    return false;
}

// All of a raw write's data, at most kRawTransferMax bytes, or why not.
bool read_input(const std::string &path, std::vector<uint8_t> *data, std::string *error) {
    FILE *f = path == "-" ? stdin : fopen(path.c_str(), "rb");
    if (f == nullptr) {
        *error = "cannot read " + path + ": " + strerror(errno);
        return false;
    }
    const size_t limit = static_cast<size_t>(kRawTransferMax);
    uint8_t buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0 && data->size() <= limit) {
        data->insert(data->end(), buf, buf + n);
    }
    const bool ok = !ferror(f);
    const int saved = errno;
    if (f != stdin) {
        fclose(f);
    }
    if (!ok || data->size() > limit) {
        *error = (path == "-" ? std::string("standard input") : path) + ": " +
                 (ok ? "more than 1 MiB of data" : strerror(saved));
        return false;
    }
    return true;
}

int plan_raw_write(const std::string &name, const std::vector<std::string> &rest, plan *p) {
    std::string error;
    p->raw_source = raw_write_source(rest);
    if (p->raw_source == "-" && isatty(STDIN_FILENO)) {
        return usage_error(name + " reads its data from a file or a pipe, not from a terminal; " +
                           field_usage(*p->target));
    }
    if (p->raw_source != "-") {
        struct stat st;
        errno = 0;
        if (stat(p->raw_source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            return usage_error(name + ": cannot read '" + p->raw_source +
                               "': " + (errno ? strerror(errno) : "not a file") + "; " +
                               field_usage(*p->target));
        }
        if (st.st_size > kRawTransferMax) {
            return usage_error(name + ": '" + p->raw_source + "' is larger than 1 MiB; " +
                               field_usage(*p->target));
        }
    }
    if (!read_input(p->raw_source, &p->args.bytes, &error)) {
        return usage_error(name + ": " + error + "; " + field_usage(*p->target));
    }
    return kExitOk;
}

int plan_field(const std::string &name, const std::vector<std::string> &rest, plan *p) {
    std::string error;
    p->target = find_field(name);
    if (p->target == nullptr) {
        return usage_error("unknown field '" + name + "' (see tsctl list)");
    }
    if (!parse_args(*p->target, rest, &p->args, &error)) {
        return usage_error(name + ": " + error + "; " + field_usage(*p->target));
    }
    if (p->target->args == arg_kind::raw_write) {
        return plan_raw_write(name, rest, p);
    }
    return kExitOk;
}

}  // namespace

namespace {

// --interval and --count, of watch and events.
int plan_repeats(const options &opt, plan *p) {
    std::string error;
    if (!opt.interval.empty() && !parse_int(opt.interval, 1, 3600000, &p->interval_ms, &error)) {
        return usage_error("--interval: " + error);
    }
    int count = 0;
    if (!opt.count.empty() && !parse_int(opt.count, 1, INT32_MAX, &count, &error)) {
        return usage_error("--count: " + error);
    }
    p->count = count;
    return kExitOk;
}

}  // namespace

// watch's own options; what it calls must only read.
int plan_watch(const options &opt, const std::vector<std::string> &rest, plan *p) {
    p->what = verb::watch;
    if (rest.empty()) {
        return usage_error("watch needs a reader field; usage: tsctl watch FIELD [ARGS]");
    }
    if (int rc = plan_field(rest[0], {rest.begin() + 1, rest.end()}, p); rc != kExitOk) {
        return rc;
    }
    if (!p->target->reader && !reads_raw(*p->target)) {
        return usage_error("watch calls readers of the driver only, and " + rest[0] +
                           (p->target->args == arg_kind::signature_pair
                                ? " reads no attribute file (see tsctl match)"
                                : " changes the panel") +
                           "; usage: tsctl watch FIELD [ARGS]");
    }
    return plan_repeats(opt, p);
}

// events' own options: the device, the readers beside it, a recording to play.
int plan_events(const options &opt, const std::vector<std::string> &rest, plan *p) {
    p->what = verb::events;
    const char *usage = "; usage: tsctl events [--input PATH] [--watch FIELD...]";
    if (!rest.empty() && !opt.watch) {
        return usage_error("events takes no arguments but --watch's readers" + std::string(usage));
    }
    if (opt.watch && rest.empty()) {
        return usage_error("--watch needs one or more reader fields" + std::string(usage));
    }
    for (const std::string &name : rest) {
        const field *f = find_field(name);
        call_args none;
        std::string error;
        if (f == nullptr) {
            return usage_error("--watch: no field " + name + " (see tsctl list)");
        }
        if (!f->reader || !parse_args(*f, {}, &none, &error)) {
            return usage_error("--watch: " + name +
                               " is not a reader that takes no arguments (see tsctl status)");
        }
        p->watched.push_back(f);
    }
    if (int rc = plan_repeats(opt, p); rc != kExitOk) {
        return rc;
    }
    std::string error;
    if (!opt.play.empty()) {
        if (opt.sim.empty()) {
            return usage_error("--play goes with --sim PANEL: the simulated panel plays it");
        }
        struct stat st;
        if (stat(opt.play.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            return usage_error("--play " + opt.play + ": no such file");
        }
        if (!parse_recording(kivts_shared::read_file(opt.play), &p->recording, &error)) {
            return usage_error("--play " + opt.play + ": " + error);
        }
    }
    if (!opt.replay.empty()) {
        return usage_error("events: a capture holds no input device; use --sim PANEL");
    }
    if (!opt.input.empty() && !opt.sim.empty()) {
        return usage_error("--input: the simulated panel has one input device of its own");
    }
    return kExitOk;
}

int plan_no_args(const options &opt, const std::vector<std::string> &rest, plan *p) {
    const std::string name = opt.words[0];
    p->what = verb_named(name).what;
    if (!rest.empty()) {
        return usage_error(name + " takes no arguments; usage: tsctl " + name);
    }
    return kExitOk;
}

int plan_capture(const options &, const std::vector<std::string> &rest, plan *p) {
    p->what = verb::capture;
    if (rest.size() != 1 || rest[0].empty()) {
        return usage_error("capture takes one folder; usage: tsctl capture DIR");
    }
    p->capture_dir = rest[0];
    struct stat st;
    if (stat(p->capture_dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode) || !kivts_shared::folder_is_empty(p->capture_dir)) {
            return usage_error("capture: " + p->capture_dir +
                               " is not a new or empty folder; usage: tsctl capture DIR");
        }
    }
    return kExitOk;
}

// A folder of signatures for --matrix: every regular file, in name order,
// each the hex text of one 29-code signature.
int plan_matrix(const std::string &dir, plan *p) {
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir, ec)) {
        if (e.is_regular_file()) {
            names.push_back(e.path().filename().string());
        }
    }
    if (ec || names.empty()) {
        return usage_error("--matrix " + dir + ": " +
                           (ec ? ec.message() : std::string("no signature files")) +
                           "; usage: tsctl match --matrix DIR");
    }
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        std::string error;
        std::vector<uint8_t> sig;
        std::string text = kivts_shared::read_file(dir + "/" + name);
        // One signature a file, as an editor leaves it: white space around.
        text.erase(text.find_last_not_of(" \t\r\n") + 1);
        text.erase(0, text.find_first_not_of(" \t\r\n"));
        if (!parse_bytes({text}, &sig, &error) || sig.size() != kivts::kSignatureLength) {
            return usage_error("--matrix: " + name + ": " +
                               (error.empty() ? "a signature is exactly 29 hex bytes" : error));
        }
        p->matrix_names.push_back(name);
        p->signatures.push_back(sig);
    }
    return kExitOk;
}

int plan_match(const options &opt, const std::vector<std::string> &rest, plan *p) {
    p->what = verb::match;
    if (!opt.matrix.empty()) {
        if (!rest.empty()) {
            return usage_error("match --matrix DIR takes no signatures of its own");
        }
        return plan_matrix(opt.matrix, p);
    }
    std::string error;
    if (!parse_args(*find_field("get_match_score"), rest, &p->args, &error)) {
        return usage_error("match: " + error + "; usage: tsctl match SIGNATURE SIGNATURE");
    }
    return kExitOk;
}

int plan_show(const options &, const std::vector<std::string> &rest, plan *p) {
    p->what = verb::show;
    std::string error;
    if (rest.empty() || !parse_bytes(rest, &p->args.bytes, &error) || p->args.bytes.empty()) {
        return usage_error("show: " + (error.empty() ? std::string("no signature") : error) +
                           "; usage: tsctl show SIGNATURE");
    }
    p->args.second.clear();
    return kExitOk;
}

std::string coercion_of(const field &f, int value) {
    if (f.args != arg_kind::int_value) {
        return "";
    }
    const std::string v = std::to_string(value);
    if (f.usage.switching == switch_rule::exactly_one && value != 0 && value != 1) {
        return std::string(f.name) + " takes 0 or 1: " + v + " switches it off";
    }
    if (f.usage.switching == switch_rule::nonzero && value != 0 && value != 1) {
        return std::string(f.name) + " takes 0 or 1: " + v + " switches it on";
    }
    if (f.slot < 0 && f.usage.text == nullptr && (value < f.usage.low || value > f.usage.high)) {
        return std::string(f.name) + " takes " + std::to_string(f.usage.low) + " to " +
               std::to_string(f.usage.high) + ": " + v + " writes 0";
    }
    if (f.nodes[0] == &kivts::driver_node(kivts::node_id::gesture_switch_export) &&
        (value & ((1 << kivts::kGestureExportShift) - 1)) != 0) {
        return std::string(f.name) + " sends the value shifted right by " +
               std::to_string(kivts::kGestureExportShift) + ": " + v + " writes " +
               std::to_string(value >> kivts::kGestureExportShift) + "; give a multiple of " +
               std::to_string(1 << kivts::kGestureExportShift);
    }
    // A number its reader reads in fewer bytes than its text has.
    const kivts::driver_node_desc *node = f.nodes[0];
    if (node != nullptr && node->reply == kivts::reply_kind::decimal && node->read() &&
        f.usage.switching == switch_rule::none && v.size() > node->read_size) {
        return std::string(f.name) + " " + v + " cannot be read back: its reader reads " +
               std::to_string(node->read_size) + " bytes, \"" + v.substr(0, node->read_size) + "\"";
    }
    return "";
}

int plan_call(const options &opt, const std::vector<std::string> &rest, plan *p) {
    p->what = verb::call;
    if (int rc = plan_field(opt.words[0], rest, p); rc != kExitOk) {
        return rc;
    }
    // Like i2cset: a value the module would coerce is refused, unless asked for.
    const std::string coerced = coercion_of(*p->target, p->args.value);
    if (!coerced.empty() && !opt.force) {
        return usage_error(coerced + " (--force sends it anyway)");
    }
    return kExitOk;
}

bool parse_options(int argc, char **argv, options *opt, std::string *error) {
    bool words_only = false;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (words_only || !is_option(arg)) {
            opt->words.push_back(arg);
        } else if (arg == "--") {
            words_only = true;
        } else if (bool *set = flag_option(opt, arg)) {
            *set = true;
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

int make_plan(const options &opt, plan *p) {
    if (opt.words.empty()) {
        return usage_error("no field given (see tsctl --help)");
    }
    if (!opt.sim.empty() && !is_sim_panel(opt.sim)) {
        return usage_error("--sim takes " + sim_panels_text() + ", not '" + opt.sim + "'");
    }
    if (!opt.sim.empty() && !opt.replay.empty()) {
        return usage_error("--sim and --replay each give the driver tree; give one");
    }
    if (!opt.sim_dir.empty() && opt.sim.empty() && opt.replay.empty()) {
        return usage_error("--sim-dir goes with --sim or --replay");
    }
    if (!opt.replay.empty()) {
        struct stat st;
        if (stat((opt.replay + "/sys/touchscreen").c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            return usage_error("--replay " + opt.replay +
                               " holds no captured tree (sys/touchscreen); see tsctl capture");
        }
        // The copy is made afresh in --sim-dir: never over the tree it copies.
        char from[PATH_MAX], to[PATH_MAX];
        if (!opt.sim_dir.empty() && realpath(opt.replay.c_str(), from) != nullptr &&
            realpath(opt.sim_dir.c_str(), to) != nullptr && strcmp(from, to) == 0) {
            return usage_error("--sim-dir must not be the --replay folder itself");
        }
    }
    const std::string &name = opt.words[0];
    const std::vector<std::string> rest(opt.words.begin() + 1, opt.words.end());
    std::string error;

    if (int rc = verb_named(name).plan_args(opt, rest, p); rc != kExitOk) {
        return rc;
    }
    if (p->what == verb::match || p->what == verb::show ||
        (p->target && p->target->args == arg_kind::signature_pair)) {
        // Bytes are typed in hex: the limit is said in hex too.
        std::vector<const std::vector<uint8_t> *> sigs = {&p->args.bytes, &p->args.second};
        for (const std::vector<uint8_t> &sig : p->signatures) {
            sigs.push_back(&sig);
        }
        for (int s = 0; s < static_cast<int>(sigs.size()); s++) {
            for (size_t i = 0; i < sigs[s]->size(); i++) {
                const uint8_t b = (*sigs[s])[i];
                if (b > kivts::kLastDirectionCode) {
                    char text[160];
                    snprintf(text, sizeof(text),
                             "signature %d, byte %zu is %02x: a signature holds direction codes "
                             "00 to %02x (hex)",
                             s + 1, i + 1, b, kivts::kLastDirectionCode);
                    return usage_error(std::string(text) + "; usage: tsctl " + name +
                                       " SIGNATURE SIGNATURE");
                }
            }
        }
    }
    if (p->what != verb::watch && p->what != verb::events &&
        (!opt.interval.empty() || !opt.count.empty())) {
        return usage_error("--interval and --count go with watch and events");
    }
    if (p->what != verb::events && (opt.watch || !opt.input.empty() || !opt.play.empty())) {
        return usage_error("--watch, --input and --play go with events");
    }
    // Like i2cset: a change of the real driver's gestures is asked for.
    const bool changes =
        p->what == verb::demo || (p->what == verb::call && changes_gestures(*p->target));
    if (changes && opt.sim.empty() && opt.replay.empty() && !opt.yes) {
        const std::string what =
            p->what == verb::demo ? std::string("demo enrols a gesture") : name + " changes";
        if (!isatty(STDIN_FILENO) || !isatty(STDERR_FILENO)) {
            return usage_error(what +
                               " the panel's stored gestures on the real driver; give -y "
                               "to do it without asking");
        }
        ask("%s the panel's stored gestures on the real driver. Go on? [y/N] ", what.c_str());
        char answer[16] = {};
        if (fgets(answer, sizeof(answer), stdin) == nullptr ||
            (answer[0] != 'y' && answer[0] != 'Y')) {
            return usage_error("not confirmed: nothing called");
        }
    }
    if (!opt.svg.empty() && p->what != verb::show && p->what != verb::match) {
        return usage_error("--svg goes with show and match");
    }
    if (!opt.matrix.empty() && p->what != verb::match) {
        return usage_error("--matrix goes with match");
    }
    if (opt.force && p->what != verb::call) {
        return usage_error("--force goes with a field call");
    }
    if (opt.verify && !(p->what == verb::call && verify_reader(*p->target) != nullptr)) {
        return usage_error(p->what == verb::call ? std::string("--verify: nothing reads ") +
                                                       p->target->name + "'s attribute back"
                                                 : "--verify goes with a field call that writes");
    }
    if (opt.no_read && p->what != verb::doctor) {
        return usage_error(p->what == verb::capture
                               ? "capture reads every readable file once; it has no --no-read"
                               : "--no-read goes with doctor");
    }
    const bool raw_out = p->what == verb::call && reads_raw(*p->target);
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

}  // namespace tsctl
