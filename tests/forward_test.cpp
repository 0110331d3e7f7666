// SPDX-License-Identifier: Apache-2.0
// The device's 38 gesture fields: what they return while the selected table
// (or no table) leaves their slot empty.
#include <stddef.h>

#include <functional>
#include <iterator>
#include <string>

#include "driver/nodes.h"
#include "gesture/backends.h"
#include "tests/harness.h"

namespace kivts_test {
namespace {

struct GestureField {
    const char *name;
    size_t slot_offset;  // of the slot in gesture_if
    int fallback;
    std::function<int(touchscreen_device *)> call;
};

#define GF(slot, fallback, ...)                                                   \
    GestureField {                                                                \
#slot, offsetof(gesture_if, slot), fallback, [](touchscreen_device *d) {        \
            uint8_t a[64] = {}, b[64] = {};                                             \
            int n = 64;                                                                 \
            (void)a, (void)b, (void)n;                                                  \
            return static_cast<int>(d->slot(__VA_ARGS__));                              \
        } \
    }

const GestureField kGestureFields[] = {
    GF(set_threshold, -1, 50),
    GF(set_index, -1, 1),
    GF(set_signature, -1, 3, a),
    GF(set_gesture_enable, -1, 1),
    GF(set_enrol, -1, 1),
    GF(set_enable, -1, 1),
    GF(set_mode, -1, 3),
    GF(get_attn, -1),
    GF(get_threshold, -1),
    GF(get_score, -1),
    GF(get_index, -1),
    GF(get_detection, 255),
    GF(get_max_sig_length, -1),
    GF(get_max_num_of_sigs, -1),
    GF(get_gesture_enable, -1),
    GF(get_signature, -1, a, &n),
    GF(get_coordinates, -1, a, &n),
    GF(get_gesture_points, -1, a, &n),
    GF(get_gesture_points_length, -1),
    GF(get_match_score, -1, a, b, nullptr, nullptr),
    GF(set_engine_enable, -1, 1),
    GF(set_detection_enable, -1, 1),
    GF(set_registration_enable, -1, 1),
    GF(set_registration_begin, -1, 1),
    GF(set_template_index, -1, 3),
    GF(set_template_valid, -1, 1),
    GF(clear_template, -1),
    GF(get_detection_index, -1),
    GF(get_detection_score, -1),
    GF(get_registration_status, -1),
    GF(get_template_size, -1),
    GF(get_template_max_index, -1),
    GF(get_template_detection, -1),
    GF(get_template_valid, -1),
    GF(get_trace_size, -1),
    GF(read_trace_data, -1, 4, a),
    GF(read_template_data, -1, 4, a),
    GF(write_template_data, -1, 4, a),
};
#undef GF

static_assert(sizeof(kGestureFields) / sizeof(kGestureFields[0]) == 38, "one row per forwarder");

bool slot_empty(const gesture_if *table, size_t offset) {
    void *slot;
    memcpy(&slot, reinterpret_cast<const char *>(table) + offset, sizeof(slot));
    return slot == nullptr;
}

using Forwarding = ModuleTest;

TEST_F(Forwarding, NoTableSelectedGivesEveryDefault) {
    touchscreen_device *dev = open_panel("99\n");
    ASSERT_NE(dev, nullptr);
    take_logs();
    for (const GestureField &f : kGestureFields) {
        EXPECT_EQ(f.call(dev), f.fallback) << f.name;
    }
    EXPECT_TRUE(take_logs().empty());
}

struct Selected {
    const char *identity;
    const char *table;
};

class ForwardingWithTable : public ModuleTest, public ::testing::WithParamInterface<Selected> {};

// The slots a table leaves empty reach nobody: the field returns its default,
// logs nothing and touches no attribute file.
TEST_P(ForwardingWithTable, EmptySlotsGiveTheirDefault) {
    touchscreen_device *dev = open_panel(GetParam().identity);
    ASSERT_NE(dev, nullptr);
    const gesture_if *selected = table(GetParam().table);
    ASSERT_NE(selected, nullptr);
    take_logs();
    int empty = 0;
    for (const GestureField &f : kGestureFields) {
        if (!slot_empty(selected, f.slot_offset)) {
            continue;
        }
        empty++;
        EXPECT_EQ(f.call(dev), f.fallback) << f.name;
    }
    EXPECT_GT(empty, 0);
    EXPECT_TRUE(take_logs().empty());
}

INSTANTIATE_TEST_SUITE_P(Tables, ForwardingWithTable,
                         ::testing::Values(Selected{"23\n", "syna_gesture_if"},
                                           Selected{"28\n", "syna3718_gesture_if"},
                                           Selected{"41\n", "gtp_gesture_if"}),
                         [](const ::testing::TestParamInfo<Selected> &info) {
                             return std::string(info.param.table);
                         });

TEST_F(Forwarding, RegistryPairsIdentitiesWithTables) {
    const auto *registry = static_cast<const gesture_couple *>(symbol("gesture_couple_array"));
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(registry[0].touchpanel_id, 23);
    EXPECT_EQ(registry[0].gesture_if, table("syna_gesture_if"));
    EXPECT_EQ(registry[1].touchpanel_id, 28);
    EXPECT_EQ(registry[1].gesture_if, table("syna3718_gesture_if"));
    EXPECT_EQ(registry[2].touchpanel_id, 41);
    EXPECT_EQ(registry[2].gesture_if, table("gtp_gesture_if"));
    // The list the tool reads names the same identities and tables, in the
    // registry's order.
    ASSERT_EQ(kivts::kBackendCount, static_cast<size_t>(GESTURE_COUPLE_COUNT));
    for (int i = 0; i < GESTURE_COUPLE_COUNT; i++) {
        EXPECT_EQ(registry[i].touchpanel_id, kivts::kBackends[i].identity);
        EXPECT_EQ(registry[i].gesture_if, table(kivts::kBackends[i].table));
    }
}

// Each backend's gesture-enable answer differs, so a read shows which one a
// record reaches: guest/gesture_enable (23), none (28), the GTP file (41).
class Selection : public ModuleTest {
  protected:
    void SetUp() override {
        ModuleTest::SetUp();
        tree_->put("guest/gesture_enable", "23");
        tree_->put("user_defined_gesture_enable", "41");
        tree_->put("guest/template_size", "28");
    }
    int gesture_enable(touchscreen_device *d) { return d->get_gesture_enable(); }
    int template_size(touchscreen_device *d) { return d->get_template_size(); }
};

TEST_F(Selection, LaterOpensRedirectRecordsOpenedEarlier) {
    touchscreen_device *a = open_panel("41\n");
    EXPECT_EQ(gesture_enable(a), 41);
    EXPECT_EQ(template_size(a), -1);

    touchscreen_device *b = open_panel("28\n");
    EXPECT_EQ(gesture_enable(a), -1);
    EXPECT_EQ(template_size(a), 28);
    EXPECT_EQ(template_size(b), 28);

    touchscreen_device *c = open_panel("23\n");
    for (touchscreen_device *d : {a, b, c}) {
        EXPECT_EQ(gesture_enable(d), 23);
        EXPECT_EQ(template_size(d), -1);
    }

    // Closing a record leaves the selection alone.
    close_device(c);
    EXPECT_EQ(gesture_enable(a), 23);
    EXPECT_EQ(take_logs(), errors("touchscreen", {"buf = 41\n rd_len=3\n", "buf = 28\n rd_len=3\n",
                                                  "buf = 23\n rd_len=3\n"}));
}

TEST_F(Selection, AnOpenThatMatchesNothingKeepsTheChoiceAndRunsItsInitAgain) {
    touchscreen_device *a = open_panel("28\n");
    touchscreen_device *b = open_panel("99\n");
    EXPECT_EQ(template_size(a), 28);
    EXPECT_EQ(template_size(b), 28);
    tree_->remove("touchpanel_devices");
    touchscreen_device *c = open_device();
    EXPECT_EQ(template_size(c), 28);
    // The kept backend's init succeeds again, so open reports nothing more.
    EXPECT_EQ(take_logs(),
              errors("touchscreen", {"buf = 28\n rd_len=3\n", "buf = 99\n rd_len=3\n",
                                     "Open /sys/touchscreen/touchpanel_devices failed\n"}));
}

TEST_F(Selection, NoMatchOnTheFirstOpenMeansNoBackend) {
    for (const char *identity : {"0x17\n", "abc", "-1\n", "24\n"}) {
        touchscreen_device *d = open_panel(identity);
        EXPECT_EQ(gesture_enable(d), -1) << identity;
        std::vector<LogLine> logs = take_logs();
        ASSERT_EQ(logs.size(), 2u);
        EXPECT_EQ(logs[1], (LogLine{6, "touchscreen", "Failed to find input driver\n"}));
    }
}

}  // namespace
}  // namespace kivts_test
