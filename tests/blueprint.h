// SPDX-License-Identifier: Apache-2.0
// Android.bp read as the platform's build reads it: modules of typed
// properties (strings, booleans, integers, lists, maps), and a module's
// properties after its defaults, so that a check asks what the build will
// use rather than whether some text appears somewhere in the file.
#ifndef KIVTS_TESTS_BLUEPRINT_H
#define KIVTS_TESTS_BLUEPRINT_H

#include <string>
#include <utility>
#include <vector>

namespace blueprint {

struct value {
    enum class kind { string, boolean, integer, list, map };
    kind type = kind::map;
    std::string text;  // a string
    bool flag = false;
    long long number = 0;
    std::vector<value> items;                           // a list
    std::vector<std::pair<std::string, value>> fields;  // a map, in order

    // The named field of a map, or nullptr.
    const value *get(const std::string &name) const;
    // A list of strings as its strings; empty for anything else.
    std::vector<std::string> strings() const;
};

struct module {
    std::string type;  // "cc_library_shared"
    value properties;  // a map
    int line = 0;

    std::string name() const;
};

struct file {
    std::vector<module> modules;
    std::string error;  // where and why the text is not a blueprint file

    const module *find(const std::string &name) const;
};

file parse(const std::string &text);

// The module's properties with its defaults applied as the build applies
// them: each module named in `defaults` (a cc_defaults, itself with its
// defaults applied) in turn, then the module's own. Lists are joined,
// defaults first; maps merge field by field; a module's own string, boolean
// or integer replaces the defaults'. `error` says what could not be resolved.
value effective(const file &bp, const module &m, std::string *error);

// Every value of the named property anywhere in a map, nested maps
// included (arch, multilib, target variants), lists joined.
std::vector<std::string> all_strings(const value &properties, const std::string &name);

}  // namespace blueprint

#endif
