// SPDX-License-Identifier: Apache-2.0
// The thirteen switch and sensor functions against the simulated driver.
#include <errno.h>
#include <functional>
#include <string>

#include "tests/harness.h"

namespace kivts_test {
namespace {

using std::string;

// Each switch field, the attribute file it owns, and a way to call it.
struct SwitchField {
    const char *name;
    const char *node;
    std::function<int(touchscreen_device *, int)> call;
};

// The device field's call with one argument.
template <int (*touchscreen_device::*kField)(int)>
int call_field(touchscreen_device *d, int value) {
    return (d->*kField)(value);
}

const SwitchField kOnOff[] = {
    SwitchField{"dclick_enable", "dclick_proximity_switch",
                call_field<&touchscreen_device::dclick_enable>},
    SwitchField{"lcd_state_set", "dclick_lcd_state",
                call_field<&touchscreen_device::lcd_state_set>},
    SwitchField{"dclick_simulate_switch", "dclick_simulate_switch",
                call_field<&touchscreen_device::dclick_simulate_switch>},
    SwitchField{"gloves_mode_switch", "gloves_mode_switch",
                call_field<&touchscreen_device::gloves_mode_switch>},
    SwitchField{"calling_switch", "ts_is_calling", call_field<&touchscreen_device::calling_switch>},
    SwitchField{"dclick_switch", "dclick_switch", call_field<&touchscreen_device::dclick_switch>},
    SwitchField{"swipe_wakeup_switch", "swipe_switch",
                call_field<&touchscreen_device::swipe_wakeup_switch>},
};

const SwitchField kInterrupt = {"interrupt_enable", "interrupt_enable",
                                [](touchscreen_device *d, int) { return d->interrupt_enable(); }};

const SwitchField kGestureClass[] = {
    SwitchField{"gesture_sign_switch", "gesture_sign_switch",
                call_field<&touchscreen_device::gesture_sign_switch>},
    SwitchField{"gesture_letter_switch", "gesture_letter_switch",
                call_field<&touchscreen_device::gesture_letter_switch>},
    SwitchField{"gesture_switch", "gesture_switch",
                call_field<&touchscreen_device::gesture_switch>},
    SwitchField{"gesture_switch_export", "gesture_switch_export",
                call_field<&touchscreen_device::gesture_switch_export>},
};

class Switches : public ModuleTest {
  protected:
    void SetUp() override {
        ModuleTest::SetUp();
        dev_ = open_device();
        ASSERT_NE(dev_, nullptr);
        take_logs();
    }

    // Calls the field on a fresh, empty attribute file; returns what it wrote.
    string written(const SwitchField &f, int value, int expect_result = 0) {
        tree_->put(f.node);
        EXPECT_EQ(f.call(dev_, value), expect_result) << f.name << "(" << value << ")";
        return tree_->get(f.node);
    }

    // Every open-failure path of one field: result, log line, no file made.
    void expect_open_failures(const SwitchField &f) {
        const string logged = "Open /sys/touchscreen/" + string(f.node) + " failed\n";
        tree_->remove(f.node);
        EXPECT_EQ(f.call(dev_, 1), -ENOENT) << f.name;
        EXPECT_FALSE(tree_->exists(f.node)) << f.name << " created its attribute file";
        tree_->put_directory(f.node);
        EXPECT_EQ(f.call(dev_, 1), -EISDIR) << f.name;
        EXPECT_EQ(take_logs(), errors("touchscreen", {logged, logged})) << f.name;
    }

    // A driver that refuses the value: the failure is logged and reported.
    void expect_refused_write(const SwitchField &f, int value) {
        tree_->put_link(f.node, "/dev/full");
        EXPECT_EQ(f.call(dev_, value), -ENOSPC) << f.name;
        EXPECT_EQ(take_logs(),
                  errors("touchscreen", {"Write /sys/touchscreen/" + string(f.node) + " failed\n"}))
            << f.name;
    }

    touchscreen_device *dev_ = nullptr;
};

TEST_F(Switches, OnOffWritesOneByteAndOnlyExactlyOneIsOn) {
    for (const SwitchField &f : kOnOff) {
        EXPECT_EQ(written(f, 1), "1") << f.name;
        for (int off : {0, 2, -1, 257, 0x7fffffff, static_cast<int>(0x80000001)}) {
            EXPECT_EQ(written(f, off), "0") << f.name << "(" << off << ")";
        }
    }
    EXPECT_TRUE(take_logs().empty());
}

TEST_F(Switches, InterruptEnableAlwaysWritesOne) {
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(written(kInterrupt, 0), "1");
    }
    EXPECT_TRUE(take_logs().empty());
}

TEST_F(Switches, OpenFailuresAreLoggedAndReturnTheNegatedErrno) {
    for (const SwitchField &f : kOnOff) {
        expect_open_failures(f);
    }
    expect_open_failures(kInterrupt);
    for (const SwitchField &f : kGestureClass) {
        expect_open_failures(f);
    }
}

TEST_F(Switches, RefusedWritesAreReported) {
    for (const SwitchField &f : kOnOff) {
        expect_refused_write(f, 1);
    }
    expect_refused_write(kInterrupt, 1);
    for (const SwitchField &f : kGestureClass) {
        expect_refused_write(f, 17);
        expect_refused_write(f, -1);  // the refused-argument path writes too
    }
}

// The exact bytes each gesture class switch sends, NUL bytes included.
struct ClassCase {
    int field;  // index into kGestureClass
    int value;
    string bytes;
};

const string Z(size_t n) {
    return string(n, '\0');
}

TEST_F(Switches, GestureClassBytesPerRow) {
    const ClassCase cases[] = {
        // sign: the text alone
        {0, 0, "0"},
        {0, 5, "5"},
        {0, 17, "17"},
        {0, 31, "31"},
        {0, 32, "0"},
        {0, -1, "0"},
        // letter: always two bytes for an accepted value
        {1, 5, "5" + Z(1)},
        {1, 17, "17"},
        {1, 31, "31"},
        {1, 32, "0"},
        {1, -1, "0"},
        // gesture: ten bytes
        {2, 0, "0" + Z(9)},
        {2, 9, "9" + Z(9)},
        {2, 42, "42" + Z(8)},
        {2, 127, "127" + Z(7)},
        {2, 128, "0"},
        {2, -1, "0"},
        // export: bits 8 to 10 as one digit in ten bytes
        {3, 0, "0" + Z(9)},
        {3, 255, "0" + Z(9)},
        {3, 256, "1" + Z(9)},
        {3, 1535, "5" + Z(9)},
        {3, 2047, "7" + Z(9)},
        {3, 2048, "0"},
        {3, -256, "0"},
    };
    for (const ClassCase &c : cases) {
        EXPECT_EQ(written(kGestureClass[c.field], c.value), c.bytes)
            << kGestureClass[c.field].name << "(" << c.value << ")";
    }
    for (const SwitchField &f : kGestureClass) {
        EXPECT_EQ(written(f, 2147483647), "0") << f.name;
        EXPECT_EQ(written(f, -2147483647 - 1), "0") << f.name;
    }
    EXPECT_TRUE(take_logs().empty());
}

TEST_F(Switches, ShortWriteIsReportedAsEio) {
    // Values whose text is two or ten bytes beginning with "1": one byte is taken.
    const int values[] = {17, 17, 17, 256};
    for (int i = 0; i < 4; i++) {
        const SwitchField &f = kGestureClass[i];
        tree_->put(f.node);
        {
            FileSizeLimit limit(1);
            EXPECT_EQ(f.call(dev_, values[i]), -EIO) << f.name;
        }
        EXPECT_EQ(tree_->get(f.node), "1") << f.name;
        EXPECT_EQ(take_logs(),
                  errors("touchscreen", {"Write /sys/touchscreen/" + string(f.node) + " failed\n"}))
            << f.name;
    }
}

TEST_F(Switches, ExportedNamesWorkWithoutAnyDevice) {
    // A fresh module instance, no device opened: the exported functions still work.
    close_device(dev_);
    auto gloves = function<int (*)(int)>("touchscreen_gloves_mode_switch");
    auto sign = function<int (*)(int)>("touchscreen_gesture_sign_switch");
    tree_->put("gloves_mode_switch");
    tree_->put("gesture_sign_switch");
    EXPECT_EQ(gloves(1), 0);
    EXPECT_EQ(sign(17), 0);
    EXPECT_EQ(tree_->get("gloves_mode_switch"), "1");
    EXPECT_EQ(tree_->get("gesture_sign_switch"), "17");
}

struct SensorCase {
    const char *reply;
    int result;
};

TEST_F(Switches, SensorReadConvertsAtMostFourBytes) {
    const SensorCase cases[] = {
        {"16\n", 16}, {"12345\n", 1234}, {"-3\n", -3}, {"abc", 0},
        {"", 0},      {"  7\n", 7},      {"+9", 9},    {"-\n", 0},
    };
    for (const SensorCase &c : cases) {
        tree_->put("sensor_rx_tx", c.reply);
        EXPECT_EQ(dev_->sensor_rx_tx(), c.result) << "reply \"" << c.reply << "\"";
        EXPECT_EQ(tree_->get("sensor_rx_tx"), c.reply) << "the sensor read wrote";
    }
    EXPECT_TRUE(take_logs().empty());
}

TEST_F(Switches, SensorReadFailures) {
    const string open_failed = "Open /sys/touchscreen/sensor_rx_tx failed\n";
    EXPECT_EQ(dev_->sensor_rx_tx(), -ENOENT);
    EXPECT_FALSE(tree_->exists("sensor_rx_tx"));
    tree_->put_directory("sensor_rx_tx");
    EXPECT_EQ(dev_->sensor_rx_tx(), -EISDIR);
    tree_->put_link("sensor_rx_tx", "/proc/self/mem");
    EXPECT_EQ(dev_->sensor_rx_tx(), -EIO);
    EXPECT_EQ(take_logs(), errors("touchscreen", {open_failed, open_failed,
                                                  "Read /sys/touchscreen/sensor_rx_tx failed\n"}));
}

}  // namespace
}  // namespace kivts_test
