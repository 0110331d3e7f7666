// SPDX-License-Identifier: Apache-2.0
// What one run of tsctl does, decided from its arguments before anything is
// loaded, made or read from the driver.
#ifndef KIVTS_TOOLS_CLI_OPTIONS_H
#define KIVTS_TOOLS_CLI_OPTIONS_H

#include <string>
#include <vector>

#include "tools/device/fields.h"
#include "tools/input/input.h"

namespace tsctl {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitModule = 3;
constexpr int kExitOutput = 4;
constexpr int kExitNotProvided = 5;

// The help text after the verbs: arguments, options, exit status.
std::string usage_details();

struct options {
    std::string module;
    std::string sim;
    std::string sim_dir;
    std::string replay;
    std::string output;
    std::string interval;
    std::string count;
    std::string svg;     // show, match: the drawing as SVG
    std::string matrix;  // match: a folder of signatures, one a file
    std::string input;   // events: the event device
    std::string play;    // events --sim: a recording to play
    bool json = false;
    bool verbose = false;
    bool no_read = false;
    bool force = false;   // send values the module coerces, as it coerces them
    bool yes = false;     // change the real driver's gesture state without asking
    bool verify = false;  // read a written attribute back
    bool watch = false;   // events: the words after the verb are readers to watch
    bool help = false;
    bool version = false;
    std::vector<std::string> words;  // the verb and its arguments
};

// Options may stand anywhere; anything else, "-5" included, is a word.
bool parse_options(int argc, char **argv, options *opt, std::string *error);

enum class verb { call, list, status, match, show, demo, doctor, capture, watch, events };

struct plan {
    verb what = verb::call;
    const field *target = nullptr;  // the field called, or watched
    call_args args;
    std::string raw_source;  // write_template_data's input
    std::string capture_dir;
    int interval_ms = 100;                // watch, events --watch
    long count = 0;                       // watch, events: 0 until stopped
    std::vector<const field *> watched;   // events --watch
    std::vector<input_record> recording;  // events --play
    // events without --watch reads the input device alone.
    bool needs_module() const { return what != verb::events || !watched.empty(); }
    std::vector<std::string> matrix_names;         // match --matrix: the files
    std::vector<std::vector<uint8_t>> signatures;  // ... and their signatures
};

// Checks everything, reads raw input; kExitOk or the usage error's status.
int make_plan(const options &opt, plan *p);

// Each verb's check of its arguments (see the verb table).
int plan_no_args(const options &opt, const std::vector<std::string> &rest, plan *p);
int plan_capture(const options &opt, const std::vector<std::string> &rest, plan *p);
int plan_match(const options &opt, const std::vector<std::string> &rest, plan *p);
int plan_show(const options &opt, const std::vector<std::string> &rest, plan *p);
int plan_watch(const options &opt, const std::vector<std::string> &rest, plan *p);
int plan_events(const options &opt, const std::vector<std::string> &rest, plan *p);
int plan_call(const options &opt, const std::vector<std::string> &rest, plan *p);

// Why the module would not send `value` as given, or would write what its
// reader cannot read back; empty when it sends it as it is.
std::string coercion_of(const field &f, int value);

// A usage error: one line on stderr, nothing called.
int usage_error(const std::string &message);

}  // namespace tsctl

#endif
