// SPDX-License-Identifier: Apache-2.0
// tsctl's command line: the options of a run as given, and the exit statuses
// every verb shares.
#ifndef KIVTS_TOOLS_CLI_OPTIONS_H
#define KIVTS_TOOLS_CLI_OPTIONS_H

#include <string>
#include <vector>

namespace tsctl {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitModule = 3;
constexpr int kExitOutput = 4;
constexpr int kExitNotProvided = 5;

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

// A usage error: one line on stderr, nothing called.
int usage_error(const std::string &message);

}  // namespace tsctl

#endif
