// SPDX-License-Identifier: Apache-2.0
// The platform tree's build file and this one build the module from the same
// sources, so the two cannot drift apart.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "driver/nodes.h"

namespace {

std::set<std::string> words(const std::string &text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) {
        out.insert(w);
    }
    return out;
}

// The srcs list of the named module in an Android.bp.
std::set<std::string> bp_sources(const std::string &bp, const std::string &module) {
    const size_t at = bp.find("name: \"" + module + "\"");
    if (at == std::string::npos) {
        ADD_FAILURE() << "no module " << module;
        return {};
    }
    const size_t list = bp.find("srcs: [", at);
    const size_t end = bp.find(']', list);
    std::set<std::string> sources;
    static const std::regex quoted("\"([^\"]+)\"");
    const std::string items = bp.substr(list, end - list);
    for (std::sregex_iterator it(items.begin(), items.end(), quoted), last; it != last; ++it) {
        sources.insert((*it)[1].str());
    }
    return sources;
}

TEST(BuildFiles, AndroidBpBuildsTheModuleFromTheSameSources) {
    std::ifstream in(ANDROID_BP);
    ASSERT_TRUE(in) << ANDROID_BP;
    std::stringstream bp;
    bp << in.rdbuf();
    std::set<std::string> module = bp_sources(bp.str(), "kivtouchscreen.default");
    const std::set<std::string> driver = bp_sources(bp.str(), "libkivtouchscreen_driver");
    const std::set<std::string> match = bp_sources(bp.str(), "libkivtouchscreen_match");
    module.insert(driver.begin(), driver.end());
    module.insert(match.begin(), match.end());
    EXPECT_EQ(module, words(MODULE_SOURCES));
    for (const char *rule :
         {"relative_install_path: \"hw\"", "vendor: true", "shared_libs: [\"liblog\"]",
          "\"libhardware_headers\"", "static_libs: [\"libkivtouchscreen_driver\"]",
          "stl: \"libc++_static\"", "vendor_available: true",
          "src: \"device/init.kivtouchscreen.rc\"", "sub_dir: \"init\"",
          "required: [\"init.kivtouchscreen.rc\"]", "license_text: [\"LICENSE\"]",
          "compile_multilib: \"both\"", "\"libhardware\",", "\"libevdev\",",
          "whole_static_libs: [\"libkivtouchscreen_match\"]"}) {
        EXPECT_NE(bp.str().find(rule), std::string::npos) << rule;
    }
}

TEST(BuildFiles, AndroidBpBuildsTheToolFromTheSameSources) {
    std::ifstream in(ANDROID_BP);
    ASSERT_TRUE(in) << ANDROID_BP;
    std::stringstream bp;
    bp << in.rdbuf();
    std::set<std::string> tool = bp_sources(bp.str(), "tsctl");
    const std::set<std::string> driver = bp_sources(bp.str(), "libkivtouchscreen_driver");
    tool.insert(driver.begin(), driver.end());
    EXPECT_EQ(tool, words(TOOL_SOURCES));
}

// The init file gives the service every attribute file the module opens, and
// nothing else: owner and mode, each once.
TEST(BuildFiles, InitFileNamesExactlyTheModulesAttributeFiles) {
    std::ifstream in(INIT_RC);
    ASSERT_TRUE(in) << INIT_RC;
    std::set<std::string> expected;
    for (const kivts::driver_node_desc &node : kivts::kDriverNodes) {
        expected.insert(node.path);
    }
    std::map<std::string, std::set<std::string>> named;  // command: paths
    static const std::regex line(R"(^\s*(chown system system|chmod 0660)\s+(\S+)\s*$)");
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (std::regex_match(text, m, line)) {
            EXPECT_TRUE(named[m[1].str()].insert(m[2].str()).second) << "twice: " << text;
        } else if (text.find("/sys/") != std::string::npos) {
            ADD_FAILURE() << "not a chown or chmod of the service's files: " << text;
        }
    }
    EXPECT_EQ(named["chown system system"], expected);
    EXPECT_EQ(named["chmod 0660"], expected);
}

}  // namespace
