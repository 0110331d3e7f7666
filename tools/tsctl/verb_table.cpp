// SPDX-License-Identifier: Apache-2.0
#include "tools/tsctl/verb_table.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>

#include "driver/limits.h"
#include "tools/bringup/bringup.h"
#include "tools/calls/calls.h"
#include "tools/cli/message.h"
#include "tools/pictures/verbs.h"
#include "tools/sim/tree.h"
#include "tools/timeline/timeline.h"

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

// The help text after the verbs: arguments, options, exit status.
std::string usage_details() {
    return kUsageArguments + sim_panels_text() + kUsageOptions;
}

}  // namespace

const verb_row kVerbs[] = {
    {verb::list, "list", "",
     "every field, its arguments, and whether the selected\nbackend fills it", true, plan_no_args,
     [](const run_context &c) { return run_list(c.opt, c.m); }},
    {verb::status, "status", "", "panel identity, backend, and every reader's value", true,
     plan_no_args, [](const run_context &c) { return run_status(c.opt, c.m); }},
    {verb::match, "match", "SIGNATURE SIGNATURE",
     "stage scores and match score of two 29-code signatures", false, plan_match,
     [](const run_context &c) { return run_match(c.opt, c.p, c.m); }},
    {verb::show, "show", "SIGNATURE",
     "draw the path a signature describes (--svg FILE: as SVG;\nmatch --svg overlays two, "
     "match --matrix DIR scores\nevery pair of a folder's signatures)",
     false, plan_show, [](const run_context &c) { return run_show(c.opt, c.p); }},
    {verb::demo, "demo", "",
     "enrol a gesture and match it, step by step (a panel of\nthe guest engine)", true,
     plan_no_args, [](const run_context &c) { return run_demo(c.sim_root, c.open_log, c.m); }},
    {verb::doctor, "doctor", "",
     "check every attribute file the module knows, writing\nnothing: present, mode, owner, "
     "label, whether this\nprocess may open it, and whether the module takes the\nreply of "
     "each file it reads (read once; see --no-read)",
     true, plan_no_args, [](const run_context &c) { return run_doctor(c.opt, c.sim_root, c.m); }},
    {verb::capture, "capture", "DIR",
     "read every readable attribute file once, writing\nnothing to the driver, into DIR (new or "
     "empty) as a\ntree for --replay, with a manifest of what was found",
     true, plan_capture,
     [](const run_context &c) { return run_capture(c.opt, c.p, c.sim_root, c.m); }},
    {verb::watch, "watch", "FIELD [ARGS]",
     "call a reader every --interval and print a line with\na timestamp whenever its answer "
     "changes",
     true, plan_watch, [](const run_context &c) { return run_watch(c.opt, c.p, c.m); }},
    {verb::events, "events", "[--watch FIELD...]",
     "print the touch screen's input events, named, with\nmonotonic times; --watch adds a line "
     "whenever a\nreader's answer changes (--sim: a gesture is played)",
     true, plan_events, [](const run_context &c) { return run_events(c.opt, c.p, c.m); }},
    {verb::call, nullptr, "[ARGS...]", "call FIELD, one of the device's 52 fields", true, plan_call,
     [](const run_context &c) { return run_call(c.opt, c.p, c.m); }},
};

const size_t kVerbCount = std::size(kVerbs);

const verb_row &verb_named(const std::string &word) {
    for (const verb_row &v : kVerbs) {
        if (v.name != nullptr && word == v.name) {
            return v;
        }
    }
    return kVerbs[kVerbCount - 1];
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

    const verb_row &row = verb_named(name);
    p->what = row.what;
    if (int rc = row.plan_args(opt, rest, p); rc != kExitOk) {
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

std::string usage_text() {
    std::string synopsis = "Usage: tsctl [OPTIONS] FIELD [ARGS...]\n";
    std::string verbs;
    for (const verb_row &v : kVerbs) {
        if (v.name == nullptr) {
            continue;
        }
        const std::string head = std::string(v.name) + (*v.args ? " " : "") + v.args;
        synopsis += std::string("       tsctl [OPTIONS] ") + head + "\n";
        std::string help = v.help;
        for (size_t at = 0; (at = help.find('\n', at)) != std::string::npos; at += 24) {
            help.replace(at, 1, "\n" + std::string(23, ' '));
        }
        // A long head stands on a line of its own.
        const std::string gap =
            head.size() < 21 ? std::string(21 - head.size(), ' ') : "\n" + std::string(23, ' ');
        verbs += "  " + head + gap + help + "\n";
    }
    return synopsis +
           "\n"
           "Loads the touch-screen hardware module as the platform does, opens one\n"
           "device, and calls FIELD, one of the device's 52 fields (see 'tsctl list').\n"
           "\n" +
           verbs + "\n" + usage_details();
}

}  // namespace tsctl
