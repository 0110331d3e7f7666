// The tool's own tables and lookups, called directly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <string>

#include "support/field_table.h"
#include "tools/tsctl_module.h"
#include "tools/tsctl_nodes.h"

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

// The tool's list of attribute files says what the audited calls do: every
// field's file is listed, with the field, and opened as the audit saw.
TEST(AttributeFiles, AgreeWithTheAuditedCalls) {
    for (const kivts_fields::FieldCall &c : kivts_fields::kFieldCalls) {
        if (c.node == nullptr) {
            continue;
        }
        SCOPED_TRACE(c.field);
        const tsctl::node_row *row = nullptr;
        for (size_t i = 0; i < tsctl::kNodeCount; i++) {
            if (strcmp(tsctl::kNodes[i].node, c.node) == 0) {
                row = &tsctl::kNodes[i];
            }
        }
        ASSERT_NE(row, nullptr) << c.node;
        const std::string fields = std::string(", ") + row->fields + ",";
        EXPECT_NE(fields.find(std::string(" ") + c.field + ","), std::string::npos) << row->fields;
        const int flags = c.op == kivts_fields::Op::write ? row->write_flags : row->read_flags;
        EXPECT_EQ(flags, c.flags);
        if (c.op == kivts_fields::Op::read && row->capacity != 0) {
            EXPECT_EQ(row->capacity, static_cast<size_t>(c.size));
        }
    }
}

}  // namespace
