// SPDX-License-Identifier: Apache-2.0
// The tool's own tables and lookups, called directly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <string>

#include "shared/field_table.h"
#include "tools/device/fields.h"
#include "tools/device/module.h"
#include "tools/device/nodes.h"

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

}  // namespace
