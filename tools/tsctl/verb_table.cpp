// SPDX-License-Identifier: Apache-2.0
#include "tools/tsctl/verb_table.h"

#include <iterator>

#include "tools/calls/calls.h"

namespace tsctl {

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
