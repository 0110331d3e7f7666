// SPDX-License-Identifier: Apache-2.0
// The tool's own tables and lookups, called directly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "gesture/backends.h"
#include "shared/field_table.h"
#include "shared/files.h"
#include "tools/device/fields.h"
#include "tools/device/module.h"
#include "tools/device/nodes.h"
#include "tools/timeline/loop.h"

namespace {

std::map<std::string, std::string> properties;

std::string fake_property(const char *name) {
    auto it = properties.find(name);
    return it == properties.end() ? "" : it->second;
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

}  // namespace
