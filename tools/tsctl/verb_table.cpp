// SPDX-License-Identifier: Apache-2.0
#include "tools/tsctl/verb_table.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <initializer_list>
#include <iterator>

#include "shared/text.h"
#include "tools/bringup/bringup.h"
#include "tools/calls/calls.h"
#include "tools/cli/output.h"
#include "tools/pictures/verbs.h"
#include "tools/sim/tree.h"
#include "tools/timeline/timeline.h"

namespace tsctl {

namespace {

// Folds the listed ids into one bit set with OR, so order and repeats make no difference, and an
// empty list gives 0, a row that takes no option of its own. The options in kRunOptions need no
// entry, since make_plan lets them through for every row.
constexpr option_set takes(std::initializer_list<option_id> list) {
    option_set set = 0;
    for (option_id o : list) {
        set |= option_bit(o);
    }
    return set;
}

using o = option_id;

// These three texts go into usage_text as they stand, without wrap_text, so their line breaks are
// set by hand and each must end in a newline.
const char kUsageArguments[] =
    "Arguments: numbers in decimal or 0x hex, and on or off for the on/off\n"
    "fields (0|1, FLAG); byte lists as hex bytes, '01 ab 10' or 01ab10; raw data\n"
    "for write_template_data from FILE or stdin (-), never from a terminal.\n"
    "A failure value comes with the module's log lines of the call on stderr,\n"
    "and a negated error number with its meaning.\n";

// The 5 s is typed out here. The static_assert in tsctl.cpp guards only the status line there, so
// a change of kCallTimeoutSeconds has to be carried into this text by hand.
const char kUsageLimits[] =
    "A call into the driver that has not returned after 5 s ends the run with\n"
    "exit status 1. --sim and --replay make their driver tree under $TMPDIR\n"
    "(else /tmp) and remove it when the run ends. doctor fits $COLUMNS.\n";

// The numbers are plain text, not built from the kExit constants, so a change to an exit status
// has to be made in both places.
const char kUsageExit[] =
    "Exit status: 0 the call succeeded; 1 it returned a failure value of its\n"
    "family (negative for switches, setters and transfers; -1 for the readers,\n"
    "-1 or -5 for the template readers; 255 for get_detection; 255 or 251 for\n"
    "get_template_detection), doctor found a problem, or diff a difference (or\n"
    "an unreadable capture); 2 usage error, nothing was called; 3 the module or\n"
    "the simulated driver could not be set up; 4 the answer could not be written\n"
    "(standard output, the --output file, the capture folder); 5 the selected\n"
    "backend does not provide the field (nothing was called; the demo on a\n"
    "backend without the guest engine).\n";

}  // namespace

// One row for each verb, and the order matters. The row of a field call, the only one with a null
// name, must stay last: verb_named falls back to it, and usage_text counts back from it to place a
// synopsis line. A new verb therefore goes above it. The order also decides how verbs are listed
// in the help and in refusals. Line breaks inside a help text are placed by hand, because
// usage_text only indents what follows them.
const verb_row kVerbs[] = {
    {verb::list, "list", "",
     "every field, its arguments, and whether the selected\nbackend fills it", takes({o::json}),
     true, plan_no_args, [](const run_context &c) { return run_list(c.opt, c.m); }},
    {verb::status, "status", "", "panel identity, backend, and every reader's value",
     takes({o::json}), true, plan_no_args,
     [](const run_context &c) { return run_status(c.opt, c.m); }},
    {verb::match, "match", "SIGNATURE SIGNATURE",
     "stage scores and match score of two 29-code signatures", takes({o::json, o::svg, o::matrix}),
     false, plan_match, [](const run_context &c) { return run_match(c.opt, c.p, c.m); }},
    {verb::show, "show", "SIGNATURE",
     "draw the path a signature describes (--svg FILE: as SVG;\nmatch --svg overlays two, "
     "match --matrix DIR scores\nevery pair of a folder's signatures)",
     takes({o::json, o::svg}), false, plan_show,
     [](const run_context &c) { return run_show(c.opt, c.p); }},
    {verb::tune, "tune", "DIR",
     "score every pair of the signatures in DIR's folders (one\na gesture or person each) and "
     "recommend the score to\naccept: the share of impostors accepted and of genuine\npairs "
     "rejected at each score 0 to 100",
     takes({o::json, o::svg}), false, plan_tune,
     [](const run_context &c) { return run_tune(c.opt, c.p, c.m); }},
    {verb::demo, "demo", "",
     "enrol a gesture drawn on the panel and match it, step\nby step (a panel of the guest "
     "engine; waits 30 s for\nthe drawing, then puts back what it changed)",
     takes({o::yes}), true, plan_no_args,
     [](const run_context &c) { return run_demo(c.sim_root, c.open_log, c.m); }},
    {verb::doctor, "doctor", "",
     "check every attribute file the module knows, writing\nnothing: present, mode, owner, "
     "label, whether this\nprocess may open it, and whether the module takes the\nreply of "
     "each file it reads (read once; see --no-read)",
     takes({o::json, o::no_read, o::wide, o::as_caller, o::policy}), true, plan_no_args,
     [](const run_context &c) { return run_doctor(c.opt, c.sim_root, c.m); }},
    {verb::capture, "capture", "DIR",
     "read every readable attribute file once, writing\nnothing to the driver, into DIR, which "
     "it makes\n(one that exists is refused), as a tree for\n--replay, with a manifest of what "
     "was found",
     takes({o::json}), true, plan_capture,
     [](const run_context &c) { return run_capture(c.opt, c.p, c.sim_root, c.m); }},
    {verb::diff, "diff", "A B",
     "compare two captures, or a capture and the driver (-),\nfile by file: present, kind, mode, "
     "owner, label, and\neach reply as the module reads it; exit 1 when the\nmodule would see "
     "a difference",
     takes({o::json}), false, plan_diff,
     [](const run_context &c) { return run_diff(c.opt, c.p, c.sim_root); }},
    {verb::watch, "watch", "FIELD [ARGS]",
     "call a reader every --interval and print a line with\na timestamp whenever its answer "
     "changes",
     takes({o::json, o::interval, o::count}), true, plan_watch,
     [](const run_context &c) { return run_watch(c.opt, c.p, c.m); }},
    {verb::events, "events", "[--watch FIELD...]",
     "print the touch screen's input events, named, with\nmonotonic times; --watch adds a line "
     "whenever a\nreader's answer changes (--sim: a gesture is played;\n--replay of a record: the "
     "record plays)",
     takes({o::json, o::interval, o::count, o::watch, o::input, o::play}), true, plan_events,
     [](const run_context &c) { return run_events(c.opt, c.p, c.m); }},
    {verb::record, "record", "DIR [--duration S] [--watch FIELD...]",
     "record into DIR (made new) a capture, the input events\nand the watched readers' answers on "
     "one clock, and a\ncapture at the end, until --duration, Ctrl-C or (--sim)\nthe played "
     "gesture's end",
     takes({o::interval, o::count, o::watch, o::input, o::play, o::duration}), true, plan_record,
     [](const run_context &c) { return run_record(c.opt, c.p, c.sim_root, c.m); }},
    {verb::call, nullptr, "[ARGS...]", "call FIELD, one of the device's 52 fields",
     takes({o::json, o::output, o::force, o::yes, o::verify}), true, plan_call,
     [](const run_context &c) { return run_call(c.opt, c.p, c.m); }},
};

// Counts the field call's row too, so kVerbCount - 1 is that row and kVerbCount - 2 is the last
// verb with a name.
const size_t kVerbCount = std::size(kVerbs);

// Never fails: a word that matches no name exactly gets the row of a field call, whether or not
// such a field exists. make_plan is what turns unknown words away, and run_verb later looks up the
// same word and so gets the same row.
const verb_row &verb_named(const std::string &word) {
    for (const verb_row &v : kVerbs) {
        // The null test has to come first, as comparing a std::string with a null pointer is
        // undefined.
        if (v.name != nullptr && word == v.name) {
            return v;
        }
    }
    return kVerbs[kVerbCount - 1];
}

namespace {

// The verbs whose rows take every option of the set, in the table's order.
std::vector<const verb_row *> rows_taking(option_set set) {
    std::vector<const verb_row *> rows;
    for (const verb_row &v : kVerbs) {
        // A row must have all bits of the set, not just one of them; an empty set would match
        // every row.
        if ((v.takes & set) == set) {
            rows.push_back(&v);
        }
    }
    // The pointers lead into kVerbs and stand in table order, so two results are equal exactly
    // when the same verbs take both sets. refusal relies on this to group options.
    return rows;
}

// "a, b and c".
std::string listed(const std::vector<std::string> &items) {
    std::string text;
    for (size_t i = 0; i < items.size(); i++) {
        // The first item is tested before the last, so a single item gets no " and " in front. Two
        // items give "a and b", and an empty list gives empty text.
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    }
    return text;
}

// "get_attn takes no --count; --interval and --count go with watch and
// events": the first option refused, with every option that goes with the
// same verbs.
std::string refusal(const std::string &word, option_set refused) {
    // The search stops only at a set bit, so `refused` must hold the bit of at least one row of
    // kOptions. make_plan calls this only with a set that isn't empty.
    size_t first = 0;
    while ((refused & option_bit(kOptions[first].id)) == 0) {
        first++;
    }
    const option_row &refused_row = kOptions[first];
    const std::vector<const verb_row *> verbs = rows_taking(option_bit(refused_row.id));
    std::vector<std::string> group, names;
    // Gathers the options whose verbs are exactly the same. The refused option matches itself, so
    // the group is never empty. For demo with --svg, the verbs are match, show and tune, and no
    // other option has just those three, so the text ends "--svg goes with match, show and tune".
    for (size_t i = 0; i < kOptionCount; i++) {
        if (rows_taking(option_bit(kOptions[i].id)) == verbs) {
            group.push_back(kOptions[i].name);
        }
    }
    for (const verb_row *v : verbs) {
        names.push_back(v->name != nullptr ? v->name : "a field call");
    }
    return word + " takes no " + refused_row.name + "; " + listed(group) +
           (group.size() == 1 ? " goes" : " go") + " with " + listed(names);
}

}  // namespace

// Gives the prefix that usage_text puts before an option's help, empty for an option that goes
// with every run.
std::string verbs_taking(option_id id) {
    if ((kRunOptions & option_bit(id)) != 0) {
        return "";
    }
    auto name = [](const verb_row &v) { return v.name != nullptr ? v.name : "FIELD"; };
    std::string text;
    // Names the shorter side. With 13 rows, an option taken by 7 or more is described by its
    // exceptions: --json is taken by 11 and reads "every verb but demo, record", while --interval,
    // taken by 3, reads "watch, events, record".
    if (rows_taking(option_bit(id)).size() * 2 > kVerbCount) {
        for (const verb_row &v : kVerbs) {
            if ((v.takes & option_bit(id)) == 0) {
                text += std::string(text.empty() ? "every verb but " : ", ") + name(v);
            }
        }
        return text;
    }
    for (const verb_row *v : rows_taking(option_bit(id))) {
        text += std::string(text.empty() ? "" : ", ") + name(*v);
    }
    return text;
}

// Checks the command before anything is loaded or built, and fills *p. The plan is to be used only
// when kExitOk comes back. Checks that hold for any verb come first, then the verb's own
// arguments, then its options, so the first fault in that order is the one reported.
int make_plan(const options &opt, run_plan *p) {
    if (opt.words.empty()) {
        return usage_error("no field given (see tsctl --help)");
    }
    if (!opt.sim.empty() && !is_sim_panel(opt.sim)) {
        return usage_error("--sim takes " + sim_panels_text() + ", not '" +
                           kivts_shared::printable(opt.sim) + "'");
    }
    if (!opt.sim.empty() && !opt.replay.empty()) {
        return usage_error("--sim and --replay each give the driver tree; give one");
    }
    if (!opt.sim_dir.empty() && opt.sim.empty()) {
        return usage_error(opt.replay.empty()
                               ? "--sim-dir goes with --sim"
                               : "--sim-dir goes with --sim: --replay serves the capture itself "
                                 "and makes no tree");
    }
    if (!opt.replay.empty()) {
        struct stat st;
        if (stat(opt.replay.c_str(), &st) != 0) {
            return usage_error("--replay " + kivts_shared::printable(opt.replay) + ": " +
                               strerror(errno) + " (give a folder made by tsctl capture)");
        }
        if (!S_ISDIR(st.st_mode)) {
            return usage_error("--replay " + kivts_shared::printable(opt.replay) +
                               " is not a folder (give a folder made by tsctl capture)");
        }
        // A record keeps its opening capture under start, so the driver's tree lies one folder
        // deeper there than in a plain capture.
        const std::string tree =
            replays_a_record(opt.replay) ? "/start/sys/touchscreen" : "/sys/touchscreen";
        // The mode is looked at only if stat succeeded; otherwise `st` would still describe the
        // replay folder itself and pass as a folder.
        if (stat((opt.replay + tree).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            return usage_error("--replay " + kivts_shared::printable(opt.replay) +
                               " holds no captured tree (sys/touchscreen); see tsctl capture");
        }
    }
    const std::string &name = opt.words[0];
    // Taking begin() + 1 is valid because an empty word list was refused at the top.
    const std::vector<std::string> rest(opt.words.begin() + 1, opt.words.end());

    const verb_row &row = verb_named(name);
    p->what = row.what;
    // verb_named answers with the call row for any unknown word, so only here does a mistyped verb
    // part from a real field name.
    if (row.what == verb::call && find_field(name) == nullptr) {
        // A word that is no verb and no field: the nearest of either.
        std::vector<std::string> names;
        // The call row is skipped, since a std::string can't be made from its null name.
        for (const verb_row &v : kVerbs) {
            if (v.name != nullptr) {
                names.push_back(v.name);
            }
        }
        for (size_t i = 0; i < kFieldCount; i++) {
            names.push_back(kFields[i].name);
        }
        return usage_error("unknown verb or field '" + kivts_shared::printable(name) + "'" +
                           did_you_mean(name, names) + " (see tsctl --help and tsctl list)");
    }
    if (int rc = row.plan_args(opt, rest, p); rc != kExitOk) {
        return rc;
    }
    // What is left are options given that neither this verb nor every run takes. This comes after
    // plan_args, so wrong arguments are reported before a wrong option.
    if (const option_set refused = opt.given & ~(row.takes | kRunOptions); refused != 0) {
        return usage_error(refusal(name, refused));
    }
    // Both clashes are tested after the refusal above, so they are reported only for verbs that
    // take both options.
    if (opt.json && opt.output == "-") {
        return usage_error("--json and --output - would both write to standard output");
    }
    if (opt.json && opt.svg == "-") {
        return usage_error("--json and --svg - would both write to standard output");
    }
    return confirm_gesture_change(opt, *p);
}

// Built from kVerbs and kOptions at each call, so a new row shows up in the help without a change
// here.
std::string usage_text() {
    std::string synopsis = "Usage: tsctl [OPTIONS] FIELD [ARGS...]\n";
    std::string verbs;
    for (const verb_row &v : kVerbs) {
        if (v.name == nullptr) {
            continue;
        }
        const std::string head = std::string(v.name) + (*v.args ? " " : "") + v.args;
        synopsis += std::string("       tsctl [OPTIONS] ") + head + "\n";
        // After the last verb, before the call of a field's name.
        if (&v == &kVerbs[kVerbCount - 2]) {
            synopsis += "       tsctl [OPTIONS] --sim PANEL | --replay DIR VERB [ARGS...]\n";
        }
        std::string help = v.help;
        // Each newline becomes a newline and 23 spaces, 24 characters in all. Stepping over all 24
        // keeps the search from finding the same newline again and never ending.
        for (size_t at = 0; (at = help.find('\n', at)) != std::string::npos; at += 24) {
            help.replace(at, 1, "\n" + std::string(23, ' '));
        }
        // A long head stands on a line of its own.
        const std::string gap =
            head.size() < 21 ? std::string(21 - head.size(), ' ') : "\n" + std::string(23, ' ');
        // Help starts at column 23: two spaces, then a head padded to 21. "status" has 6
        // characters and gets 15 spaces; "match SIGNATURE SIGNATURE" has 25, so its help starts on
        // the next line.
        verbs += "  " + head + gap + help + "\n";
    }
    std::string options;
    for (size_t i = 0; i < kOptionCount; i++) {
        const option_row &row = kOptions[i];
        const std::string head =
            option_text(row) + (row.value != nullptr ? std::string(" ") + row.value : "");
        const std::string verbs_of = verbs_taking(row.id);
        std::string help = (verbs_of.empty() ? "" : verbs_of + ": ") + row.help;
        // The placeholder, 6 characters long, is replaced before wrap_text runs, so that lines are
        // broken by the length of the real panel names. Only its first occurrence is replaced.
        if (const size_t at = help.find("PANELS"); at != std::string::npos) {
            help.replace(at, 6, sim_panels_text());
        }
        // Unlike a verb's, an option's long head stays on the line, with one space before its
        // help.
        options += "  " + head + std::string(head.size() < 21 ? 21 - head.size() : 1, ' ') +
                   wrap_text(help, 23, 79) + "\n";
    }
    // The count of 52 fields is typed here and in the call row's help, so both need changing by
    // hand when kFieldCount does.
    return synopsis +
           "\n"
           "Loads the touch-screen hardware module as the platform does, opens one\n"
           "device, and calls FIELD, one of the device's 52 fields (see 'tsctl list').\n"
           "\n" +
           verbs + "\n" + kUsageArguments + "\n" + kUsageLimits + "\nOptions:\n" + options + "\n" +
           kUsageExit;
}

}  // namespace tsctl
