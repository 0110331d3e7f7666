// SPDX-License-Identifier: Apache-2.0
// tsctl's options: one table of them, and where they stand.
#include "tools/cli/options.h"

#include <iterator>

#include "tools/cli/message.h"
#include "tools/cli/output.h"

namespace tsctl {

constexpr option_row kOptions[] = {
    {option_id::module, "--module", nullptr, "PATH", &options::module, nullptr,
     "load this module file; by default the file the platform loader would load, then the "
     "installed prefix's lib/hw, then the build tree"},
    {option_id::sim, "--sim", nullptr, "PANEL", &options::sim, nullptr,
     "run against a simulated driver: PANELS (needs umockdev)"},
    {option_id::replay, "--replay", nullptr, "DIR", &options::replay, nullptr,
     "run against a private copy of a tree made by capture"},
    {option_id::sim_dir, "--sim-dir", nullptr, "DIR", &options::sim_dir, nullptr,
     "build the simulated (or replayed) tree in DIR and keep it"},
    {option_id::svg, "--svg", nullptr, "FILE", &options::svg, nullptr,
     "draw the signature (or both, overlaid with the alignment; with --matrix a heat map; tune: "
     "both distributions and both rates) as SVG"},
    {option_id::matrix, "--matrix", nullptr, "DIR", &options::matrix, nullptr,
     "the score of every pair of the signatures in DIR"},
    {option_id::output, "--output", nullptr, "FILE", &options::output, nullptr,
     "write raw data read (gesture points, trace, template) to FILE, or - for stdout, instead "
     "of a hex dump"},
    {option_id::json, "--json", nullptr, nullptr, nullptr, &options::json,
     "print the answer as JSON (watch, events: one object a line)"},
    {option_id::force, "--force", nullptr, nullptr, nullptr, &options::force,
     "send a value the module coerces (2 to an on/off field, a class mask out of range), as "
     "the module coerces it"},
    {option_id::yes, "--yes", "-y", nullptr, nullptr, &options::yes,
     "change the real driver's gestures (set_enrol, clear_template, write_template_data, the "
     "demo) without asking"},
    {option_id::verify, "--verify", nullptr, nullptr, nullptr, &options::verify,
     "read a written attribute back; exit 1 when it differs"},
    {option_id::no_read, "--no-read", nullptr, nullptr, nullptr, &options::no_read,
     "read no file but the identity, for drivers whose reads have side effects"},
    {option_id::wide, "--wide", nullptr, nullptr, nullptr, &options::wide,
     "print one line a file, however wide; by default the table fits the terminal's width "
     "($COLUMNS)"},
    {option_id::as_caller, "--as", nullptr, "SERVICE", &options::as, nullptr,
     "doctor: judge each open as this caller makes it: self, system_server (the running "
     "service, or the one a capture recorded) or uid[:gid[,gid...]][@context]; on a device "
     "system_server by default"},
    {option_id::policy, "--policy", nullptr, "FILE", &options::policy, nullptr,
     "doctor: judge the caller's SELinux context by this binary policy (as checkpolicy writes "
     "it); on a device the kernel's, in a replay the one the capture holds"},
    {option_id::interval, "--interval", nullptr, "MS", &options::interval, nullptr,
     "milliseconds between calls of the reader (events: of the --watch readers; default 100)"},
    {option_id::count, "--count", nullptr, "N", &options::count, nullptr,
     "stop after N calls (watch) or N input events (events, record); by default when stopped "
     "(Ctrl-C)"},
    {option_id::watch, "--watch", nullptr, nullptr, nullptr, &options::watch,
     "the words after the verb are readers to call beside the events, a line when an answer "
     "changes"},
    {option_id::input, "--input", nullptr, "PATH", &options::input, nullptr,
     "this event device, not the first touch screen"},
    {option_id::play, "--play", nullptr, "FILE", &options::play, nullptr,
     "with --sim, play this recording (getevent -lt text, tsctl events' own output or evemu "
     "events) instead of the "
     "drawn gesture"},
    {option_id::duration, "--duration", nullptr, "S", &options::duration, nullptr,
     "stop after S seconds (1 to 3600); by default when stopped (Ctrl-C), or with --sim when "
     "the played gesture ends"},
    {option_id::verbose, "--verbose", "-v", nullptr, nullptr, &options::verbose,
     "show the module's log lines on stderr"},
    {option_id::help, "--help", "-h", nullptr, nullptr, &options::help, "show this help"},
    {option_id::version, "--version", "-V", nullptr, nullptr, &options::version,
     "show the version"},
};

const size_t kOptionCount = std::size(kOptions);

namespace {

constexpr bool rows_in_order() {
    for (size_t i = 0; i < std::size(kOptions); i++) {
        if (static_cast<size_t>(kOptions[i].id) != i ||
            (kOptions[i].value == nullptr) != (kOptions[i].text == nullptr) ||
            (kOptions[i].flag == nullptr) == (kOptions[i].text == nullptr)) {
            return false;
        }
    }
    return true;
}
static_assert(std::size(kOptions) == static_cast<size_t>(option_id::version) + 1,
              "one row per option");
static_assert(rows_in_order(), "rows in the order of option_id; a value or a flag each");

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

// The row of "--name", "--name=VALUE" or a letter; null for none.
const option_row *row_of(const std::string &arg) {
    const std::string name = arg.substr(0, arg.find('='));
    for (const option_row &o : kOptions) {
        if (o.letter != nullptr && arg == o.letter) {
            return &o;
        }
        if (name == o.name && (o.value != nullptr || name == arg)) {
            return &o;
        }
    }
    return nullptr;
}

// A long option, or letters of the flags, bundled as getopt takes them
// ("-vy"): "-5" and "-0x10" are words.
bool is_option(const std::string &arg) {
    if (arg.size() >= 2 && arg[0] == '-' &&
        (arg[1] == '-' || isalpha(static_cast<unsigned char>(arg[1])))) {
        return true;
    }
    for (const option_row &o : kOptions) {
        if (o.letter != nullptr && arg == o.letter) {
            return true;
        }
    }
    return false;
}

}  // namespace

int usage_error(const std::string &message) {
    say("%s", message.c_str());
    return kExitUsage;
}

const option_row &option_of(option_id id) {
    return kOptions[static_cast<size_t>(id)];
}

std::string option_text(const option_row &o) {
    return o.letter != nullptr ? std::string(o.letter) + ", " + o.name : o.name;
}

namespace {

// "-vy" as "-v -y"; false, with the letter no flag has, for anything else.
bool unbundled(const std::string &arg, options *opt, std::string *error) {
    for (size_t k = 1; k < arg.size(); k++) {
        const option_row *o = row_of(std::string("-") + arg[k]);
        if (o == nullptr || o->flag == nullptr) {
            *error = std::string("unknown option -") + arg[k] +
                     (arg.size() > 2 ? " in " + arg : std::string()) + " (see tsctl --help)";
            return false;
        }
        opt->*o->flag = true;
        opt->given |= option_bit(o->id);
    }
    return true;
}

// Every long option's name, for a mistyped one.
std::vector<std::string> option_names() {
    std::vector<std::string> names;
    for (const option_row &o : kOptions) {
        names.push_back(o.name);
    }
    return names;
}

}  // namespace

bool parse_options(int argc, char **argv, options *opt, std::string *error) {
    bool words_only = false;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        const option_row *o = nullptr;
        if (words_only || !is_option(arg)) {
            opt->words.push_back(arg);
        } else if (arg == "--") {
            words_only = true;
        } else if (arg[1] != '-' && (o = row_of(arg)) == nullptr) {
            if (!unbundled(arg, opt, error)) {
                return false;
            }
        } else if (o == nullptr && (o = row_of(arg)) == nullptr) {
            *error = "unknown option " + arg +
                     did_you_mean(arg.substr(0, arg.find('=')), option_names()) +
                     " (see tsctl --help)";
            return false;
        } else if (o->flag != nullptr) {
            opt->*o->flag = true;
        } else if (!take_value(argc, argv, &i, arg, o->name, &(opt->*o->text), error)) {
            return false;
        }
        if (o != nullptr) {
            opt->given |= option_bit(o->id);
        }
    }
    return true;
}

}  // namespace tsctl
