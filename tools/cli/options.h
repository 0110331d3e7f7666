// SPDX-License-Identifier: Apache-2.0
// tsctl's command line: the options of a run as given, and the exit statuses
// every verb shares.
#ifndef KIVTS_TOOLS_CLI_OPTIONS_H
#define KIVTS_TOOLS_CLI_OPTIONS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace tsctl {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitModule = 3;
constexpr int kExitOutput = 4;
constexpr int kExitNotProvided = 5;

// Every option, in the order the help lists them.
enum class option_id : uint8_t {
    module,
    sim,
    replay,
    sim_dir,
    svg,
    matrix,
    output,
    json,
    force,
    yes,
    verify,
    no_read,
    wide,
    as_caller,
    policy,
    interval,
    count,
    watch,
    input,
    play,
    duration,
    verbose,
    help,
    version,
};

// A set of options, one bit each.
using option_set = uint32_t;
constexpr option_set option_bit(option_id o) {
    return option_set{1} << static_cast<unsigned>(o);
}

// The options of every run, whatever its verb: where the module and the
// driver's tree come from, -v, -h and -V.
constexpr option_set kRunOptions = option_bit(option_id::module) | option_bit(option_id::sim) |
                                   option_bit(option_id::replay) | option_bit(option_id::sim_dir) |
                                   option_bit(option_id::verbose) | option_bit(option_id::help) |
                                   option_bit(option_id::version);

struct options;

struct option_row {
    option_id id;
    const char *name;            // "--module"
    const char *letter;          // "-y", or null
    const char *value;           // what its value is, "PATH"; null for a flag
    std::string options::*text;  // where a value goes
    bool options::*flag;         // where a flag goes
    const char *help;            // one sentence; PANELS stands for --sim's panels
};

extern const option_row kOptions[];
extern const size_t kOptionCount;

const option_row &option_of(option_id id);

// "-y, --yes", "--json".
std::string option_text(const option_row &o);

struct options {
    std::string module;
    std::string sim;
    std::string sim_dir;
    std::string replay;
    std::string output;
    std::string interval;
    std::string count;
    std::string svg;       // show, match: the drawing as SVG
    std::string matrix;    // match: a folder of signatures, one a file
    std::string input;     // events: the event device
    std::string play;      // events --sim: a recording to play
    std::string duration;  // record: seconds
    bool json = false;
    bool verbose = false;
    bool no_read = false;
    bool wide = false;    // doctor: the whole table, however wide
    std::string as;       // doctor: who the files are judged for
    std::string policy;   // doctor: the binary SELinux policy it is judged by
    bool force = false;   // send values the module coerces, as it coerces them
    bool yes = false;     // change the real driver's gesture state without asking
    bool verify = false;  // read a written attribute back
    bool watch = false;   // events: the words after the verb are readers to watch
    bool help = false;
    bool version = false;
    std::vector<std::string> words;  // the verb and its arguments
    option_set given = 0;            // the options the command line holds
};

// Options may stand anywhere; anything else, "-5" included, is a word.
bool parse_options(int argc, char **argv, options *opt, std::string *error);

// A usage error: one line on stderr, nothing called.
int usage_error(const std::string &message);

}  // namespace tsctl

#endif
