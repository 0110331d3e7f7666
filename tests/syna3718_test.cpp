// SPDX-License-Identifier: Apache-2.0
// The S3718 template backend (panel identity 28) through the device record.
#include <errno.h>
#include <functional>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace kivts_test {
namespace {

using std::string;
using Bytes = std::vector<uint8_t>;

const char kTag[] = "syna-gesture";

using TemplateBackend = BackendTest<kTemplatePanel>;

struct Write {
    const char *what;
    const char *node;
    std::function<int(touchscreen_device *)> call;
    string bytes;
};

const Write kWrites[] = {
    {"engine on", "guest/engine_enable", KIVTS_DEVICE_CALL(set_engine_enable(1)), "1\n"},
    {"engine off", "guest/engine_enable", KIVTS_DEVICE_CALL(set_engine_enable(0)), "0\n"},
    {"engine -3", "guest/engine_enable", KIVTS_DEVICE_CALL(set_engine_enable(-3)), "1\n"},
    {"detection on", "guest/detection_enable", KIVTS_DEVICE_CALL(set_detection_enable(1)), "1\n"},
    {"registration on", "guest/registration_enable", KIVTS_DEVICE_CALL(set_registration_enable(1)),
     "1\n"},
    {"registration begin", "guest/registration_begin", KIVTS_DEVICE_CALL(set_registration_begin(1)),
     "1\n"},
    {"registration begin off", "guest/registration_begin",
     KIVTS_DEVICE_CALL(set_registration_begin(0)), "0\n"},
    {"valid", "guest/template_valid", KIVTS_DEVICE_CALL(set_template_valid(1)), "1\n"},
    {"valid off", "guest/template_valid", KIVTS_DEVICE_CALL(set_template_valid(0)), "0\n"},
    {"clear", "guest/template_clear", KIVTS_DEVICE_CALL(clear_template()), "1\n"},
    {"index 3", "guest/template_index", KIVTS_DEVICE_CALL(set_template_index(3)), string("3\0", 2)},
    {"index 9", "guest/template_index", KIVTS_DEVICE_CALL(set_template_index(9)), string("9\0", 2)},
    {"index 0", "guest/template_index", KIVTS_DEVICE_CALL(set_template_index(0)), string("0\0", 2)},
};

TEST_F(TemplateBackend, WritersSendExactlyTheirText) {
    for (const Write &w : kWrites) {
        tree_->put(w.node);
        EXPECT_EQ(w.call(dev_), 0) << w.what;
        EXPECT_EQ(tree_->get(w.node), w.bytes) << w.what;
    }
    EXPECT_TRUE(take_logs().empty());
}

TEST_F(TemplateBackend, WriterFailures) {
    for (const Write &w : kWrites) {
        bool index = string(w.node) == "guest/template_index";
        const string open_failed = "Failed to open " + sys_path(w.node) + "\n";
        const string write_failed =
            (index ? "failed to write to " : "Failed to write to ") + sys_path(w.node) + "\n";
        tree_->remove(w.node);
        EXPECT_EQ(w.call(dev_), -1) << w.what;
        EXPECT_FALSE(tree_->exists(w.node));
        tree_->put_link(w.node, "/dev/full");
        EXPECT_EQ(w.call(dev_), -EIO) << w.what;
        tree_->put(w.node);
        {
            FileSizeLimit limit(1);
            EXPECT_EQ(w.call(dev_), -EIO) << w.what;
        }
        EXPECT_EQ(take_logs(), errors(kTag, {open_failed, write_failed, write_failed})) << w.what;
    }
}

TEST_F(TemplateBackend, TemplateIndexTakesTheLowEightBitsAndOnlyZeroToNine) {
    const string node = "guest/template_index";
    tree_->put(node);
    int requested = 261;  // the low 8 bits, 5, reach the backend
    EXPECT_EQ(dev_->set_template_index(requested), 0);
    EXPECT_EQ(tree_->get(node), string("5\0", 2));

    // Refused without opening, so even a missing file gives no log line.
    tree_->remove(node);
    for (int index : {10, 200, 255, 266}) {  // 266 is 10 in the low 8 bits
        EXPECT_EQ(dev_->set_template_index(index), -EINVAL) << index;
    }
    EXPECT_FALSE(tree_->exists(node));
    EXPECT_TRUE(take_logs().empty());
}

struct Reader {
    const char *field;
    const char *node;
    std::function<int(touchscreen_device *)> call;
    int open_failed, read_failed;
    const char *read_log;
};

const Reader kReaders[] = {
    {"get_detection_index", "guest/detection_index", KIVTS_DEVICE_CALL(get_detection_index()), -1,
     -EIO, "error reading from "},
    {"get_template_max_index", "guest/template_max_index",
     KIVTS_DEVICE_CALL(get_template_max_index()), -1, -EIO, "error reading from "},
    {"get_template_valid", "guest/template_valid", KIVTS_DEVICE_CALL(get_template_valid()), -1,
     -EIO, "error reading from "},
    {"get_detection_score", "guest/detection_score", KIVTS_DEVICE_CALL(get_detection_score()), -1,
     -EIO, "error reading from "},
    {"get_registration_status", "guest/registration_status",
     KIVTS_DEVICE_CALL(get_registration_status()), -1, -EIO, "error reading from "},
    {"get_template_size", "guest/template_size", KIVTS_DEVICE_CALL(get_template_size()), -1, -EIO,
     "error reading from "},
    {"get_template_detection", "guest/template_detection",
     KIVTS_DEVICE_CALL(get_template_detection()), 255, 251, "error reading "},
    {"get_trace_size", "guest/trace_size", KIVTS_DEVICE_CALL(get_trace_size()), -1, -EIO,
     "error reading "},
};

TEST_F(TemplateBackend, ReadersConvertTheirReplies) {
    struct {
        const char *field;
        const char *reply;
        int value;
    } cases[] = {
        // Digit readers: the first byte minus "0", nothing else looked at.
        {"get_template_valid", "1\n", 1},
        {"get_template_valid", "0\n", 0},
        {"get_template_valid", "12", 1},
        {"get_detection_index", "a", 49},
        {"get_template_max_index", "9\n", 9},
        {"get_detection_index", "\xff", 207},  // a byte, the same on every processor
        // Number readers: strtol in base 0 over at most 5 bytes.
        {"get_template_size", "1024\n", 1024},
        {"get_template_size", "0x40\n", 64},
        {"get_template_size", "010\n", 8},
        {"get_template_size", "123456\n", 12345},
        {"get_template_size", "none", 0},
        {"get_template_size", " -12", -12},
        // The same on every C library: 0b and 0B are no prefix (the 0 before
        // them converts), 0x and 0X are, a leading 0 is octal.
        {"get_template_size", "0b101", 0},
        {"get_template_size", "0B11\n", 0},
        {"get_registration_status", "0b1", 0},
        {"get_template_size", "0X1F\n", 31},
        {"get_template_size", "0x\n", 0},
        {"get_template_size", "0\n", 0},
        {"get_template_size", "0777\n", 511},
        {"get_template_size", "08\n", 0},
        {"get_trace_size", "0B101", 0},
        {"get_detection_score", "0b11", 0},
        {"get_template_detection", "0b1", 0},
        {"get_template_detection", "017", 15},
        {"get_registration_status", "3\n", 3},
        {"get_trace_size", "0x1F", 31},
        {"get_detection_score", "257\n", 1},
        {"get_detection_score", "0x1f\n", 31},
        {"get_detection_score", "200\n", 200},  // the low byte, never sign-extended
        {"get_detection_score", "0xff", 255},
        {"get_template_detection", "300\n", 44},
        {"get_template_detection", "-1", 255},
    };
    for (auto &c : cases) {
        const Reader &r = row_named(kReaders, c.field);
        tree_->put(r.node, c.reply);
        EXPECT_EQ(r.call(dev_), c.value) << c.field << " of \"" << c.reply << "\"";
        EXPECT_EQ(tree_->get(r.node), c.reply);
    }
    EXPECT_TRUE(take_logs().empty());
}

TEST_F(TemplateBackend, ReaderFailures) {
    for (const Reader &r : kReaders) {
        const string open_failed = "Failed to open " + sys_path(r.node) + "\n";
        const string read_failed = r.read_log + sys_path(r.node) + "\n";
        tree_->remove(r.node);
        EXPECT_EQ(r.call(dev_), r.open_failed) << r.field;
        EXPECT_FALSE(tree_->exists(r.node));
        tree_->put(r.node, "");
        EXPECT_EQ(r.call(dev_), r.read_failed) << r.field;
        tree_->put_directory(r.node);
        EXPECT_EQ(r.call(dev_), r.read_failed) << r.field;
        EXPECT_EQ(take_logs(), errors(kTag, {open_failed, read_failed, read_failed})) << r.field;
    }
}

// The raw transfers: trace and template reads, and the template write.
struct Raw {
    const char *what;
    const char *node;
    int (*touchscreen_device::*read)(int, uint8_t *);
};

const Raw kRawReads[] = {
    {"read_trace_data", "guest/trace_data", &touchscreen_device::read_trace_data},
    {"read_template_data", "guest/template_data", &touchscreen_device::read_template_data},
};

TEST_F(TemplateBackend, RawReadsMoveExactlyTheSizeAsked) {
    const string data("\x00\x01\xfe\xff template\n", 14);
    for (const Raw &raw : kRawReads) {
        const auto read = dev_->*raw.read;
        const string read_failed = "error reading data from " + sys_path(raw.node) + "\n";
        tree_->put(raw.node, data);
        uint8_t buf[32];

        memset(buf, 0xEE, sizeof(buf));
        EXPECT_EQ(read(0, buf), 0) << raw.what;  // size 0 reads nothing
        EXPECT_EQ(buf[0], 0xEE);
        EXPECT_EQ(read(14, buf), 0) << raw.what;
        EXPECT_EQ(string(reinterpret_cast<char *>(buf), 14), data);
        EXPECT_EQ(buf[14], 0xEE);

        memset(buf, 0xEE, sizeof(buf));
        EXPECT_EQ(read(20, buf), -EIO) << raw.what;                  // larger than the file: short
        EXPECT_EQ(string(reinterpret_cast<char *>(buf), 14), data);  // what was read stays
        EXPECT_EQ(take_logs(), errors(kTag, {read_failed})) << raw.what;

        tree_->remove(raw.node);
        EXPECT_EQ(read(4, buf), -EIO) << raw.what;
        EXPECT_EQ(read(-1, nullptr), -EINVAL) << raw.what;
        EXPECT_EQ(take_logs(),
                  errors(kTag, {"failed to open " + sys_path(raw.node) + " for reading\n",
                                "Size -1 for " + sys_path(raw.node) + " is negative\n"}))
            << raw.what;
        EXPECT_FALSE(tree_->exists(raw.node));
    }
}

TEST_F(TemplateBackend, RawWriteSendsTheWholeBufferInOneWrite) {
    const string node = "guest/template_data";
    const string data("\x00tmpl\xff\n", 7);
    const auto *bytes = reinterpret_cast<const uint8_t *>(data.data());
    tree_->put(node);
    EXPECT_EQ(dev_->write_template_data(7, bytes), 0);
    EXPECT_EQ(tree_->get(node), data);
    tree_->put(node);
    EXPECT_EQ(dev_->write_template_data(0, bytes), 0);
    EXPECT_EQ(tree_->get(node), "");
    EXPECT_TRUE(take_logs().empty());

    tree_->put(node);
    {
        FileSizeLimit limit(3);
        EXPECT_EQ(dev_->write_template_data(7, bytes), -EIO);  // the driver took 3
    }
    EXPECT_EQ(tree_->get(node), data.substr(0, 3));
    tree_->put_link(node, "/dev/full");
    EXPECT_EQ(dev_->write_template_data(7, bytes), -EIO);
    tree_->remove(node);
    EXPECT_EQ(dev_->write_template_data(7, bytes), -EIO);
    EXPECT_FALSE(tree_->exists(node));
    EXPECT_EQ(dev_->write_template_data(-7, nullptr), -EINVAL);
    EXPECT_EQ(take_logs(), errors(kTag, {"failed to write to " + sys_path(node) + "\n",
                                         "failed to write to " + sys_path(node) + "\n",
                                         "failed to open " + sys_path(node) + " for writing\n",
                                         "Size -7 for " + sys_path(node) + " is negative\n"}));
}

// Through the exported table of a freshly loaded module, before init.
TEST_F(ModuleTest, TemplateSlotsBeforeInitFailAtTheirOpen) {
    const gesture_if *t = table("syna3718_gesture_if");
    ASSERT_NE(t, nullptr);
    uint8_t buf[4] = {};
    const int minus_one[] = {
        t->set_engine_enable(1),      t->set_detection_enable(1), t->set_registration_enable(1),
        t->set_registration_begin(1), t->set_template_index(3),   t->set_template_valid(1),
        t->clear_template(),          t->get_detection_index(),   t->get_detection_score(),
        t->get_registration_status(), t->get_template_size(),     t->get_template_max_index(),
        t->get_template_valid(),      t->get_trace_size(),
    };
    for (int r : minus_one) {
        EXPECT_EQ(r, -1);
    }
    EXPECT_EQ(t->get_template_detection(), 255);
    EXPECT_EQ(t->read_trace_data(4, buf), -EIO);
    EXPECT_EQ(t->read_template_data(4, buf), -EIO);
    EXPECT_EQ(t->write_template_data(4, buf), -EIO);
    std::vector<string> expected(15, "Failed to open \n");
    expected.push_back("failed to open  for reading\n");
    expected.push_back("failed to open  for reading\n");
    expected.push_back("failed to open  for writing\n");
    EXPECT_EQ(take_logs(), errors(kTag, expected));
}

}  // namespace
}  // namespace kivts_test
