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
#include "tests/blueprint.h"

namespace {

std::string contents(const char *path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::set<std::string> words(const std::string &text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) {
        out.insert(w);
    }
    return out;
}

// Android.bp, parsed; every test reads it the way the platform build does.
class AndroidBp : public ::testing::Test {
  protected:
    void SetUp() override {
        bp_ = blueprint::parse(contents(ANDROID_BP));
        ASSERT_EQ(bp_.error, "") << ANDROID_BP;
    }

    // The module's properties after its defaults.
    blueprint::value module(const std::string &name) {
        const blueprint::module *m = bp_.find(name);
        if (m == nullptr) {
            ADD_FAILURE() << "no module " << name;
            return {};
        }
        std::string error;
        blueprint::value v = blueprint::effective(bp_, *m, &error);
        EXPECT_EQ(error, "") << name;
        return v;
    }

    std::string string_of(const std::string &name, const std::string &property) {
        const blueprint::value v = module(name);
        const blueprint::value *p = v.get(property);
        return p != nullptr && p->type == blueprint::value::kind::string ? p->text : "(unset)";
    }

    bool flag_of(const std::string &name, const std::string &property) {
        const blueprint::value v = module(name);
        const blueprint::value *p = v.get(property);
        return p != nullptr && p->type == blueprint::value::kind::boolean && p->flag;
    }

    std::set<std::string> list_of(const std::string &name, const std::string &property) {
        const blueprint::value v = module(name);
        const blueprint::value *p = v.get(property);
        if (p == nullptr) {
            return {};
        }
        const std::vector<std::string> items = p->strings();
        return {items.begin(), items.end()};
    }

    // The shared libraries a linked module needs: its own (arch and target
    // variants included), the C library's, and those of every static
    // library it links in, through theirs.
    std::set<std::string> needed_libraries(const std::string &name, int depth = 0) {
        const blueprint::value v = module(name);
        std::set<std::string> out;
        for (const char *property : {"shared_libs", "system_shared_libs"}) {
            for (const std::string &lib : blueprint::all_strings(v, property)) {
                out.insert(lib);
            }
        }
        if (v.get("system_shared_libs") == nullptr) {
            out.insert({"libc", "libm", "libdl"});  // the build's default
        }
        const std::string stl = v.get("stl") != nullptr ? v.get("stl")->text : "";
        if (stl.empty() || stl == "libc++") {
            out.insert("libc++");  // a device module's default is the shared one
        }
        for (const char *property : {"static_libs", "whole_static_libs"}) {
            for (const std::string &lib : blueprint::all_strings(v, property)) {
                if (depth < 8 && bp_.find(lib) != nullptr) {
                    const std::set<std::string> theirs = needed_libraries(lib, depth + 1);
                    out.insert(theirs.begin(), theirs.end());
                }
            }
        }
        return out;
    }

    blueprint::file bp_;
};

TEST_F(AndroidBp, BuildsTheModuleFromTheSameSources) {
    std::set<std::string> sources = list_of("kivtouchscreen.default", "srcs");
    for (const std::string &lib : list_of("kivtouchscreen.default", "static_libs")) {
        const std::set<std::string> theirs = list_of(lib, "srcs");
        sources.insert(theirs.begin(), theirs.end());
    }
    for (const std::string &lib : list_of("kivtouchscreen.default", "whole_static_libs")) {
        const std::set<std::string> theirs = list_of(lib, "srcs");
        sources.insert(theirs.begin(), theirs.end());
    }
    EXPECT_EQ(sources, words(MODULE_SOURCES));
    EXPECT_EQ(list_of("kivtouchscreen.default", "static_libs"),
              std::set<std::string>{"libkivtouchscreen_driver"});
    // Every exported match function, not only those the backends reach.
    EXPECT_EQ(list_of("kivtouchscreen.default", "whole_static_libs"),
              std::set<std::string>{"libkivtouchscreen_match"});
}

TEST_F(AndroidBp, BuildsTheToolFromTheSameSources) {
    std::set<std::string> sources = list_of("tsctl", "srcs");
    // The platform's libsepol (external/selinux) is linked in whole, not ours.
    std::set<std::string> statics = list_of("tsctl", "static_libs");
    EXPECT_EQ(statics.erase("libsepol"), 1u) << "tsctl's static_libs";
    for (const std::string &lib : statics) {
        const std::set<std::string> theirs = list_of(lib, "srcs");
        sources.insert(theirs.begin(), theirs.end());
    }
    EXPECT_EQ(sources, words(TOOL_SOURCES));
    EXPECT_EQ(string_of("tsctl", "compile_multilib"), "both");
    const std::set<std::string> libs = list_of("tsctl", "shared_libs");
    EXPECT_TRUE(libs.count("libhardware") && libs.count("libevdev")) << "tsctl's shared_libs";
}

// Where the module lands and what it is: a vendor module under hw, with the
// platform's hardware header, installing its init file.
TEST_F(AndroidBp, TheModuleIsAVendorHardwareModule) {
    EXPECT_EQ(bp_.find("kivtouchscreen.default")->type, "cc_library_shared");
    EXPECT_EQ(string_of("kivtouchscreen.default", "relative_install_path"), "hw");
    for (const char *name : {"kivtouchscreen.default", "libkivtouchscreen_driver",
                             "libkivtouchscreen_match", "tsctl", "init.kivtouchscreen.rc"}) {
        EXPECT_TRUE(flag_of(name, "vendor")) << name << " is not a vendor module";
    }
    EXPECT_TRUE(list_of("kivtouchscreen.default", "header_libs").count("libhardware_headers"));
    EXPECT_EQ(list_of("kivtouchscreen.default", "required"),
              std::set<std::string>{"init.kivtouchscreen.rc"});
    EXPECT_EQ(bp_.find("init.kivtouchscreen.rc")->type, "prebuilt_etc");
    EXPECT_EQ(string_of("init.kivtouchscreen.rc", "src"), "device/init.kivtouchscreen.rc");
    EXPECT_EQ(string_of("init.kivtouchscreen.rc", "sub_dir"), "init");
    EXPECT_TRUE(flag_of("libkivtouchscreen_headers", "vendor_available"));
    EXPECT_EQ(list_of("kivtouchscreen_license", "license_text"), std::set<std::string>{"LICENSE"});
}

// The module includes <atomic> and <type_traits>: a device build, which
// compiles with -nostdlibinc, finds them only through a C++ library, and the
// static one puts nothing of it in the module. The STL the build uses is
// the module's own setting, else its defaults'.
TEST_F(AndroidBp, TheModuleBuildsWithTheStaticCxxLibrary) {
    for (const char *name :
         {"kivtouchscreen.default", "libkivtouchscreen_driver", "libkivtouchscreen_match"}) {
        EXPECT_EQ(string_of(name, "stl"), "libc++_static") << name;
    }
    EXPECT_EQ(string_of("tsctl", "stl"), "libc++");
}

// The service loads the module in the sphal linker namespace, which links
// the LLNDK and VNDK-SP libraries alone: a library outside them makes the
// load fail in the service, whatever a vendor process (tsctl) manages.
TEST_F(AndroidBp, TheModuleLinksOnlyWhatTheServicesNamespaceHas) {
    std::set<std::string> allowed;
    std::istringstream list(contents(SPHAL_LIBRARIES));
    for (std::string line; std::getline(list, line);) {
        if (!line.empty() && line[0] != '#') {
            allowed.insert(line);
        }
    }
    ASSERT_TRUE(allowed.count("liblog"));
    const std::set<std::string> needed = needed_libraries("kivtouchscreen.default");
    EXPECT_TRUE(needed.count("liblog"));
    for (const std::string &lib : needed) {
        EXPECT_TRUE(allowed.count(lib)) << lib << " is neither LLNDK nor VNDK-SP";
    }
}

// The init file gives the service every attribute file the module opens, and
// nothing else: owner and mode, each once, at boot (after the kernel's
// drivers have published their files; an earlier trigger finds none, and
// init says so only at debug level).
TEST(BuildFiles, InitFileNamesExactlyTheModulesAttributeFiles) {
    std::ifstream in(INIT_RC);
    ASSERT_TRUE(in) << INIT_RC;
    std::set<std::string> expected;
    for (const kivts::driver_node_desc &node : kivts::kDriverNodes) {
        expected.insert(node.path);
    }
    std::map<std::string, std::set<std::string>> named;  // command: paths
    static const std::regex line(R"(^\s*(chown system system|chmod 0660)\s+(\S+)\s*$)");
    static const std::regex section(R"(^(on|service|import)\s+(.*\S)\s*$)");
    std::string in_section;
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (std::regex_match(text, m, section)) {
            in_section = m[1].str() + " " + m[2].str();
            EXPECT_EQ(in_section, "on boot") << "a section the file does not need: " << text;
        } else if (std::regex_match(text, m, line)) {
            EXPECT_EQ(in_section, "on boot") << text;
            EXPECT_TRUE(named[m[1].str()].insert(m[2].str()).second) << "twice: " << text;
        } else if (text.find("/sys/") != std::string::npos) {
            ADD_FAILURE() << "not a chown or chmod of the service's files: " << text;
        }
    }
    EXPECT_EQ(named["chown system system"], expected);
    EXPECT_EQ(named["chmod 0660"], expected);
}

}  // namespace
