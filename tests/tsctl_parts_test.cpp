// SPDX-License-Identifier: Apache-2.0
// The tool's own tables and lookups, called directly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "gesture/backends.h"
#include "shared/field_table.h"
#include "shared/files.h"
#include "tools/cli/output.h"
#include "tools/device/fields.h"
#include "tools/device/linker.h"
#include "tools/device/module.h"
#include "tools/device/nodes.h"
#include "tools/timeline/loop.h"

namespace {

std::map<std::string, std::string> properties;

std::string fake_property(const char *name) {
    auto it = properties.find(name);
    return it == properties.end() ? "" : it->second;
}

// A time is seconds with six decimals whatever its sign, and the line stays
// JSON: the library reads it back.
TEST(JsonLines, TimesKeepSixDecimalsAndTheirSign) {
    struct Case {
        int64_t usec;
        const char *text;
    } cases[] = {
        {6861100000, "{\"time\":6861.100000,\"k\":1}"},
        {-1500000, "{\"time\":-1.500000,\"k\":1}"},
        {-1, "{\"time\":-0.000001,\"k\":1}"},
        {INT64_MIN, "{\"time\":-9223372036854.775808,\"k\":1}"},
    };
    for (const Case &c : cases) {
        const std::string line = tsctl::json_line_at(c.usec, {{"k", 1}});
        EXPECT_EQ(line, c.text);
        const tsctl::json back = tsctl::json::parse(line, nullptr, false);
        ASSERT_FALSE(back.is_discarded()) << line;
        EXPECT_EQ(back["k"], 1);
    }
    EXPECT_EQ(tsctl::json_line_at(5, tsctl::json::object()), "{\"time\":0.000005}");
}

// Any bytes, a driver's reply or a file name, go out as ASCII JSON and come
// back as the same bytes.
TEST(JsonLines, StringsAreBytesAndComeBackWhole) {
    std::string every;
    for (int b = 0; b < 256; b++) {
        every += static_cast<char>(b);
    }
    for (const std::string &bytes :
         {every, std::string("\"\\\x1b]0;x\x07\xc3\xa9\xff"), std::string()}) {
        const std::string line = tsctl::json_line({{"reply", bytes}, {"list", {bytes}}});
        for (unsigned char c : line) {
            ASSERT_TRUE(c >= 0x20 && c < 0x7f) << line;
        }
        const tsctl::json back = tsctl::json::parse(line, nullptr, false);
        ASSERT_FALSE(back.is_discarded()) << line;
        EXPECT_EQ(tsctl::bytes_of(back["reply"].get<std::string>()), bytes);
        EXPECT_EQ(tsctl::bytes_of(back["list"][0].get<std::string>()), bytes);
    }
    EXPECT_EQ(tsctl::json_line({{"r", "a\xff\n"}}), "{\"r\":\"a\\u00ff\\n\"}");
}

TEST(ModuleLookup, VariantsByPropertyThenDefaultInEachPartition) {
    properties = {{"ro.hardware.kivtouchscreen", "panelx"},
                  {"ro.hardware", "qcom"},
                  {"ro.product.board", "../../data/local/tmp/evil"},
                  {"ro.arch", "arm64"}};
    const std::vector<std::string> files = tsctl::platform_module_files(fake_property, true);
    const std::vector<std::string> expected = {
        "/odm/lib64/hw/kivtouchscreen.panelx.so",     "/vendor/lib64/hw/kivtouchscreen.panelx.so",
        "/system/lib64/hw/kivtouchscreen.panelx.so",  "/odm/lib64/hw/kivtouchscreen.qcom.so",
        "/vendor/lib64/hw/kivtouchscreen.qcom.so",    "/system/lib64/hw/kivtouchscreen.qcom.so",
        "/odm/lib64/hw/kivtouchscreen.arm64.so",      "/vendor/lib64/hw/kivtouchscreen.arm64.so",
        "/system/lib64/hw/kivtouchscreen.arm64.so",   "/odm/lib64/hw/kivtouchscreen.default.so",
        "/vendor/lib64/hw/kivtouchscreen.default.so", "/system/lib64/hw/kivtouchscreen.default.so",
    };
    EXPECT_EQ(files, expected);
    properties.clear();
    EXPECT_EQ(tsctl::platform_module_files(fake_property, false),
              (std::vector<std::string>{"/odm/lib/hw/kivtouchscreen.default.so",
                                        "/vendor/lib/hw/kivtouchscreen.default.so",
                                        "/system/lib/hw/kivtouchscreen.default.so"}));
}

// The tool's field table and the audited calls name the same file for every
// field, and every attribute file of the driver is some field's.
TEST(AttributeFiles, EveryFieldNamesTheAuditedFile) {
    for (const kivts_fields::FieldCall &c : kivts_fields::kFieldCalls) {
        SCOPED_TRACE(c.field);
        const tsctl::field *f = tsctl::find_field(c.field);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->nodes[0], c.node);
        if (c.node != nullptr) {
            const std::string fields = ", " + tsctl::fields_of(*c.node) + ",";
            EXPECT_NE(fields.find(std::string(" ") + c.field + ","), std::string::npos) << fields;
        }
    }
    EXPECT_EQ(tsctl::fields_of(kivts::driver_node(kivts::node_id::user_defined_gesture_enable)),
              "get_gesture_enable");
    for (size_t i = 0; i < tsctl::kNodeCount; i++) {
        EXPECT_FALSE(tsctl::fields_of(tsctl::kNodes[i]).empty()) << tsctl::kNodes[i].name();
    }
}

// The text of a C++ source without its comments; string literals kept.
std::string without_comments(const std::string &source) {
    std::string out;
    for (size_t i = 0; i < source.size(); i++) {
        if (source[i] == '"' || source[i] == '\'') {
            const char quote = source[i];
            size_t end = i + 1;
            while (end < source.size() && source[end] != quote && source[end] != '\n') {
                end += source[end] == '\\' ? 2 : 1;
            }
            out += source.substr(i, end + 1 - i);
            i = end;
        } else if (source.compare(i, 2, "//") == 0) {
            i = source.find('\n', i) - 1;
        } else if (source.compare(i, 2, "/*") == 0) {
            const size_t end = source.find("*/", i);
            i = end == std::string::npos ? source.size() : end + 1;
        } else {
            out += source[i];
        }
    }
    return out;
}

// Panels come from the list of backends: no identity stands in the tool's
// code (or the shared helpers', or the completion's template) compared, as a
// case label, after "panel" in a text, or in a text listing identities; other
// numbers that happen to equal one (a threshold of 50) are not panels.
TEST(BackendList, NoIdentityIsWrittenInTheTool) {
    std::vector<std::string> files;
    for (const char *folder : {TOOLS_SOURCE_DIR, TOOLS_SOURCE_DIR "/../shared"}) {
        for (const auto &entry : std::filesystem::recursive_directory_iterator(folder)) {
            const std::string path = entry.path().string();
            const std::string ext = entry.path().extension().string();
            if (ext == ".cpp" || ext == ".h" || path.ends_with(".bash.in")) {
                files.push_back(path);
            }
        }
    }
    ASSERT_GE(files.size(), 40u);
    std::string others;
    for (const kivts::backend_desc &b : kivts::kBackends) {
        others += (others.empty() ? "" : "|") + std::string(b.identity_text);
    }
    const std::regex literal(R"("(?:[^"\\\n]|\\.)*")");
    for (const kivts::backend_desc &b : kivts::kBackends) {
        const std::string id = b.identity_text;
        const std::regex in_text("panel " + id + "\\b|\\b" + id + "(,| or)? (" + others +
                                 ")\\b|\\b(" + others + ")(,| or)? " + id + "\\b");
        const std::regex compared("(==|!=)\\s*\"?" + id + "\\b|\\b" + id +
                                  "\"?\\s*(==|!=)|case\\s+" + id + "\\s*:");
        for (const std::string &path : files) {
            const std::string text = kivts_shared::read_file(path);
            std::istringstream lines(path.ends_with(".bash.in") ? text : without_comments(text));
            std::string line;
            for (int number = 1; std::getline(lines, line); number++) {
                bool named = std::regex_search(line, compared);
                for (auto it = std::sregex_iterator(line.begin(), line.end(), literal);
                     it != std::sregex_iterator(); ++it) {
                    named = named || std::regex_search(it->str(), in_text);
                }
                EXPECT_FALSE(named)
                    << path << ":" << number << " names backend " << id << ": " << line;
            }
        }
    }
}

// A wait for the readers' next calls ends at or after them, never before:
// a deadline less than a millisecond away is a wait of one, not a poll that
// returns at once and is made again until the deadline passes.
TEST(ReaderLoop, WaitsRoundUpToTheDeadline) {
    struct Case {
        int64_t now, deadline;
        int timeout_ms;
    };
    const std::vector<Case> cases = {
        {5000, INT64_MAX, -1},  // no deadline: until an event comes
        {5000, 5000, 0},       {5000, 4000, 0},      {5000, 5001, 1},
        {5000, 5999, 1},       {5000, 6000, 1},      {5000, 6001, 2},
        {0, 10000, 10},        {0, 10000001, 10001}, {0, 5000000000000, INT32_MAX},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tsctl::poll_timeout_ms(c.now, c.deadline), c.timeout_ms)
            << c.now << " to " << c.deadline;
    }
}

// A linker configuration as the platform generates it: the folders of each
// section, and the service's sphal namespace linking the LLNDK from
// "default" and the VNDK-SP from "vndk", with vendor folders of its own.
const char kLinkerConfigText[] = R"(# generated
dir.system = /system/bin/
dir.system = /system/xbin/
dir.vendor = /vendor/bin/
dir.vendor = /odm/bin/
dir.unrestricted = /data/nativetest/

[system]
additional.namespaces = sphal,vndk,rs
namespace.default.search.paths = /system/${LIB}
namespace.sphal.isolated = true
namespace.sphal.search.paths = /odm/${LIB}
namespace.sphal.search.paths += VENDOR_LIB
namespace.sphal.links = default,vndk,rs
namespace.sphal.link.default.shared_libs = libc.so:libm.so:libdl.so
namespace.sphal.link.default.shared_libs += liblog.so:libsync.so
namespace.sphal.link.vndk.shared_libs = libcutils.so:libutils.so:libc++.so
namespace.sphal.link.rs.shared_libs = libRS_internal.so
[vendor]
namespace.default.search.paths = /vendor/${LIB}
namespace.default.links = system
namespace.default.link.system.shared_libs = libbinder.so:libc.so
)";

TEST(LinkerConfig, SectionsByTheLongestFolderAndWhereEachProcessLoadsTheModule) {
    const tsctl::linker_config config = tsctl::parse_linker_config(kLinkerConfigText);
    EXPECT_EQ(tsctl::linker_section(config, "/system/bin/app_process64"), "system");
    EXPECT_EQ(tsctl::linker_section(config, "/vendor/bin/tsctl64"), "vendor");
    EXPECT_EQ(tsctl::linker_section(config, "/odm/bin/tsctl32"), "vendor");
    EXPECT_EQ(tsctl::linker_section(config, "/vendor/binary"), "");  // a folder, not a prefix
    EXPECT_EQ(tsctl::linker_section(config, "/data/local/tmp/tsctl64"), "");
    // Through libhardware a vendor process loads a vendor module in its own
    // namespace, a system process in sphal; by file, always its own.
    EXPECT_EQ(tsctl::module_namespace("vendor", false), "default");
    EXPECT_EQ(tsctl::module_namespace("system", false), "sphal");
    EXPECT_EQ(tsctl::module_namespace("system", true), "default");
    EXPECT_EQ(tsctl::module_namespace("", false), "sphal");
}

TEST(LinkerConfig, TheServicesNamespaceLinksItsListsAndItsOwnFolders) {
    const std::string vendor_lib = testing::TempDir() + "sphal_vendor_lib";
    std::filesystem::remove_all(vendor_lib);
    std::filesystem::create_directories(vendor_lib);
    ASSERT_TRUE(kivts_shared::write_file(vendor_lib + "/libvendorthing.so", "x", nullptr));
    std::string text = kLinkerConfigText;
    text.replace(text.find("VENDOR_LIB"), 10, vendor_lib);
    const tsctl::linker_config config = tsctl::parse_linker_config(text);

    const tsctl::namespace_links links = tsctl::links_of(config, "system", "sphal", true);
    EXPECT_TRUE(links.found);
    EXPECT_EQ(links.search_paths, (std::vector<std::string>{"/odm/lib64", vendor_lib}));
    EXPECT_TRUE(links.libraries.count("liblog.so"));  // "+=" adds to the list
    EXPECT_TRUE(links.libraries.count("libcutils.so"));
    EXPECT_EQ(tsctl::links_of(config, "system", "sphal", false).search_paths[0], "/odm/lib");
    EXPECT_FALSE(tsctl::links_of(config, "vendor", "sphal", true).found);
    EXPECT_EQ(tsctl::unlinkable(links, {"libc.so", "liblog.so", "libcutils.so", "libvendorthing.so",
                                        "libbinder.so", "libhwbinder.so", "../libc.so"}),
              (std::vector<std::string>{"libbinder.so", "libhwbinder.so", "../libc.so"}));
    std::filesystem::remove_all(vendor_lib);
}

// The module's own DT_NEEDED, read from the built file, against a device's
// configuration: the host's C library is none of the service's.
TEST(LinkerConfig, TheModulesLibrariesAgainstTheServicesNamespace) {
    const std::string module = KIVTS_MODULE_DIR "/kivtouchscreen.default.so";
    std::vector<std::string> needed;
    std::string error;
    ASSERT_TRUE(tsctl::elf_needed(module, &needed, &error)) << error;
    EXPECT_NE(std::find(needed.begin(), needed.end(), "liblog.so"), needed.end());

    const std::string config = testing::TempDir() + "ld.config.txt";
    ASSERT_TRUE(kivts_shared::write_file(config, kLinkerConfigText, nullptr));
    tsctl::service_links links = tsctl::check_service_links(config, module, true);
    EXPECT_TRUE(links.checked);
    EXPECT_EQ(links.section, "system");
    EXPECT_EQ(links.error, "");
    EXPECT_EQ(links.needed, needed);
    // Of the host build's libraries only liblog.so is in the lists; the
    // host's C library (and a sanitizer's runtimes) are not.
    std::vector<std::string> others = needed;
    std::erase(others, "liblog.so");
    EXPECT_FALSE(others.empty());
    EXPECT_EQ(links.cannot_link, others);
    // No configuration (a host): nothing checked, nothing said.
    EXPECT_FALSE(tsctl::check_service_links(config + ".none", module, true).checked);
    std::remove(config.c_str());
}

TEST(LinkerConfig, FilesThatAreNoSharedObjectAreRefusedWithTheReason) {
    const std::string dir = testing::TempDir() + "elf_cases";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string module =
        kivts_shared::read_file(KIVTS_MODULE_DIR "/kivtouchscreen.default.so");
    ASSERT_GT(module.size(), 64u);
    struct {
        const char *name;
        std::string bytes;
        const char *reason;
    } cases[] = {
        {"text", "not an ELF file at all, but long enough for a header to be read\n",
         "is no ELF file"},
        {"short", "\177ELF", "is no ELF file"},
        {"big-endian", std::string("\177ELF\002\002") + module.substr(6), "little-endian"},
        {"headers-only", module.substr(0, 64), "no dynamic section"},
    };
    for (const auto &c : cases) {
        const std::string path = dir + "/" + c.name;
        ASSERT_TRUE(kivts_shared::write_file(path, c.bytes, nullptr));
        std::vector<std::string> needed = {"stale"};
        std::string error;
        EXPECT_FALSE(tsctl::elf_needed(path, &needed, &error)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
        EXPECT_TRUE(needed.empty()) << c.name;
    }
    std::string error;
    std::vector<std::string> needed;
    EXPECT_FALSE(tsctl::elf_needed(dir + "/missing", &needed, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    std::filesystem::remove_all(dir);
}

}  // namespace
