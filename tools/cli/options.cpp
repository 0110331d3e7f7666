// SPDX-License-Identifier: Apache-2.0
// tsctl's options: where they stand, and which take a value.
#include "tools/cli/options.h"

#include "tools/cli/message.h"

namespace tsctl {

int usage_error(const std::string &message) {
    say("%s", message.c_str());
    return kExitUsage;
}

namespace {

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

}  // namespace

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

}  // namespace tsctl
