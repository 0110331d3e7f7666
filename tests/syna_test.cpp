// SPDX-License-Identifier: Apache-2.0
// The guest backend (panel identity 23) through the device record, against
// the simulated "guest" folder of the driver.
#include <limits.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace kivts_test {
namespace {

using std::string;
using Bytes = std::vector<uint8_t>;

const char kTag[] = "syna-gesture";

using SynaBackend = BackendTest<kGuestPanel>;

// A writer, the node it owns, and a call that sends `bytes`.
struct Write {
    const char *what;
    const char *node;
    std::function<int(touchscreen_device *)> call;
    string bytes;
};

Bytes count_up(int n) {
    Bytes b(n);
    for (int i = 0; i < n; i++) {
        b[i] = static_cast<uint8_t>(i * 6);
    }
    return b;
}

// The driver's text of a byte list: the bytes, then a line end.
string list_text(const Bytes &b) {
    return kivts_shared::hex_list(b) + "\n";
}

const Write kWrites[] = {
    {"enrol on", "guest/enrol", KIVTS_DEVICE_CALL(set_enrol(1)), "1\n"},
    {"enrol off", "guest/enrol", KIVTS_DEVICE_CALL(set_enrol(0)), "0\n"},
    {"enrol -1", "guest/enrol", KIVTS_DEVICE_CALL(set_enrol(-1)), "1\n"},
    {"enrol 7", "guest/enrol", KIVTS_DEVICE_CALL(set_enrol(7)), "1\n"},
    {"enable on", "guest/enable", KIVTS_DEVICE_CALL(set_enable(1)), "1\n"},
    {"enable off", "guest/enable", KIVTS_DEVICE_CALL(set_enable(0)), "0\n"},
    {"gesture enable on", "guest/gesture_enable", KIVTS_DEVICE_CALL(set_gesture_enable(1)), "1\n"},
    {"gesture enable off", "guest/gesture_enable", KIVTS_DEVICE_CALL(set_gesture_enable(0)), "0\n"},
    {"threshold 50", "guest/threshold", KIVTS_DEVICE_CALL(set_threshold(50)), "50\n"},
    {"threshold lowest", "guest/threshold", KIVTS_DEVICE_CALL(set_threshold(-99999)), "-99999\n"},
    {"threshold highest", "guest/threshold", KIVTS_DEVICE_CALL(set_threshold(999999)), "999999\n"},
    {"mode 3", "guest/mode", KIVTS_DEVICE_CALL(set_mode(3)), "3\n"},
    {"index -12", "guest/index", KIVTS_DEVICE_CALL(set_index(-12)), "-12\n"},
    {"signature of one", "guest/signature",
     [](touchscreen_device *d) {
         uint8_t b = 0x0F;
         return d->set_signature(1, &b);
     },
     "0f\n"},
    {"signature of three", "guest/signature",
     [](touchscreen_device *d) {
         uint8_t b[] = {0x01, 0xAB, 0x10};
         return d->set_signature(3, b);
     },
     "01 ab 10\n"},
    {"signature of 42", "guest/signature",
     [](touchscreen_device *d) { return d->set_signature(42, count_up(42).data()); },
     list_text(count_up(42))},
};

TEST_F(SynaBackend, WritersSendExactlyTheirText) {
    for (const Write &w : kWrites) {
        tree_->put(w.node);
        EXPECT_EQ(w.call(dev_), 0) << w.what;
        EXPECT_EQ(tree_->get(w.node), w.bytes) << w.what;
    }
    EXPECT_TRUE(take_logs().empty());
}

TEST_F(SynaBackend, WriterFailuresAreLoggedAndReturnMinusOne) {
    for (const Write &w : kWrites) {
        const string open_failed = "Failed to open " + sys_path(w.node) + "\n";
        const string write_failed = "Failed to write to " + sys_path(w.node) + "\n";

        tree_->remove(w.node);
        EXPECT_EQ(w.call(dev_), -1) << w.what;
        EXPECT_FALSE(tree_->exists(w.node)) << w.what << " created its attribute file";
        tree_->put_directory(w.node);
        EXPECT_EQ(w.call(dev_), -1) << w.what;
        tree_->put_link(w.node, "/dev/full");
        EXPECT_EQ(w.call(dev_), -1) << w.what;
        tree_->put(w.node);
        {
            FileSizeLimit limit(1);  // every text is two bytes or more
            EXPECT_EQ(w.call(dev_), -1) << w.what;
        }
        EXPECT_EQ(tree_->get(w.node), w.bytes.substr(0, 1)) << w.what;
        EXPECT_EQ(take_logs(), errors(kTag, {open_failed, open_failed, write_failed, write_failed}))
            << w.what;
    }
}

TEST_F(SynaBackend, ValuesThatDoNotFitAreRefusedBeforeTheDriver) {
    struct Refusal {
        std::function<int(touchscreen_device *)> call;
        const char *node;
        string logged;
    } refusals[] = {
        {KIVTS_DEVICE_CALL(set_threshold(-100000)), "guest/threshold",
         "Value -100000 for /sys/touchscreen/guest/threshold is outside -99999 to 999999\n"},
        {KIVTS_DEVICE_CALL(set_threshold(1000000)), "guest/threshold",
         "Value 1000000 for /sys/touchscreen/guest/threshold is outside -99999 to 999999\n"},
        {KIVTS_DEVICE_CALL(set_index(INT_MIN)), "guest/index",
         "Value -2147483648 for /sys/touchscreen/guest/index is outside -99999 to 999999\n"},
        {KIVTS_DEVICE_CALL(set_mode(INT_MAX)), "guest/mode",
         "Value 2147483647 for /sys/touchscreen/guest/mode is outside -99999 to 999999\n"},
        {[](touchscreen_device *d) { return d->set_signature(43, count_up(43).data()); },
         "guest/signature",
         "Signature length 43 for /sys/touchscreen/guest/signature is outside 1 to 42\n"},
        // nullptr: a refused signature is not even read
        {KIVTS_DEVICE_CALL(set_signature(0, nullptr)), "guest/signature",
         "Signature length 0 for /sys/touchscreen/guest/signature is outside 1 to 42\n"},
        {KIVTS_DEVICE_CALL(set_signature(-5, nullptr)), "guest/signature",
         "Signature length -5 for /sys/touchscreen/guest/signature is outside 1 to 42\n"},
    };
    for (const Refusal &r : refusals) {
        tree_->put(r.node, "untouched");
        EXPECT_EQ(r.call(dev_), -1) << r.logged;
        EXPECT_EQ(tree_->get(r.node), "untouched") << r.logged;
        EXPECT_EQ(take_logs(), errors(kTag, {r.logged}));
    }
}

// A number reader, the node it reads, and its failure value.
struct Reader {
    const char *field;
    const char *node;
    std::function<int(touchscreen_device *)> call;
    int failure;
};

const Reader kNumberReaders[] = {
    {"get_attn", "guest/attn", KIVTS_DEVICE_CALL(get_attn()), -1},
    {"get_threshold", "guest/threshold", KIVTS_DEVICE_CALL(get_threshold()), -1},
    {"get_score", "guest/score", KIVTS_DEVICE_CALL(get_score()), -1},
    {"get_index", "guest/index", KIVTS_DEVICE_CALL(get_index()), -1},
    {"get_detection", "guest/detection", KIVTS_DEVICE_CALL(get_detection()), 255},
    {"get_max_sig_length", "guest/max_sig_length", KIVTS_DEVICE_CALL(get_max_sig_length()), -1},
    {"get_max_num_of_sigs", "guest/max_num_of_sigs", KIVTS_DEVICE_CALL(get_max_num_of_sigs()), -1},
    {"get_gesture_enable", "guest/gesture_enable", KIVTS_DEVICE_CALL(get_gesture_enable()), -1},
};

TEST_F(SynaBackend, NumberReadersConvertAtMostFourBytes) {
    struct {
        const char *field;
        const char *reply;
        int value;
    } cases[] = {
        {"get_threshold", "37\n", 37},
        {"get_threshold", "12345\n", 1234},
        {"get_threshold", "-1\n", -1},
        {"get_threshold", " 42", 42},
        {"get_score", "abc", 0},  // no number: what the standard conversion gives
        {"get_index", "9", 9},
        {"get_max_sig_length", "29\n", 29},
        {"get_max_num_of_sigs", "10\n", 10},
        {"get_gesture_enable", "1\n", 1},
        {"get_detection", "0x1f", 31},
        {"get_detection", "0x5\n", 5},
        {"get_detection", "0xff", 255},
        {"get_detection", "0x", 0},
        {"get_detection", "0X1f", 0},  // the x must be lowercase
        {"get_detection", "31\n", 0},  // no 0x: no conversion
        {"get_detection", "0x-1", 255},
    };
    for (auto &c : cases) {
        const Reader &r = row_named(kNumberReaders, c.field);
        tree_->put(r.node, c.reply);
        EXPECT_EQ(r.call(dev_), c.value) << c.field << " of \"" << c.reply << "\"";
        EXPECT_EQ(tree_->get(r.node), c.reply) << "a reader wrote";
    }
    EXPECT_TRUE(take_logs().empty());
}

TEST_F(SynaBackend, AttnLogsTheValueItReturns) {
    tree_->put("guest/attn", "1\n");
    EXPECT_EQ(dev_->get_attn(), 1);
    EXPECT_EQ(take_logs(), errors(kTag, {"attn_node: 1\n"}));
    tree_->remove("guest/attn");
    EXPECT_EQ(dev_->get_attn(), -1);
    EXPECT_EQ(take_logs(), errors(kTag, {"Failed to open /sys/touchscreen/guest/attn\n"}));
}

TEST_F(SynaBackend, NumberReaderFailures) {
    for (const Reader &r : kNumberReaders) {
        const string open_failed = "Failed to open " + sys_path(r.node) + "\n";
        const string read_failed = "Failed to read from " + sys_path(r.node) + "\n";
        tree_->remove(r.node);
        EXPECT_EQ(r.call(dev_), r.failure) << r.field;
        EXPECT_FALSE(tree_->exists(r.node));
        tree_->put(r.node, "");
        EXPECT_EQ(r.call(dev_), r.failure) << r.field;
        tree_->put_directory(r.node);  // opens for reading, the read fails
        EXPECT_EQ(r.call(dev_), r.failure) << r.field;
        EXPECT_EQ(take_logs(), errors(kTag, {open_failed, read_failed, read_failed})) << r.field;
    }
}

struct ListCase {
    const char *reply;
    Bytes bytes;
};

// Reads the signature or the coordinates into a guarded buffer.
void expect_list(touchscreen_device *dev, bool signature, const ListCase &c) {
    uint8_t buf[80];
    memset(buf, 0xEE, sizeof(buf));
    int count = -7;
    int result = signature ? dev->get_signature(buf, &count) : dev->get_coordinates(buf, &count);
    EXPECT_EQ(result, 0) << "reply \"" << c.reply << "\"";
    EXPECT_EQ(count, static_cast<int>(c.bytes.size())) << "reply \"" << c.reply << "\"";
    EXPECT_EQ(Bytes(buf, buf + c.bytes.size()), c.bytes) << "reply \"" << c.reply << "\"";
    EXPECT_EQ(buf[c.bytes.size()], 0xEE) << "stored past the tokens";
}

TEST_F(SynaBackend, SignatureReplyIsSplitAtSpacesAndReadAsHex) {
    string long_reply;
    for (int i = 0; i < 70; i++) {
        long_reply += "ab ";  // 210 bytes: only the first 128 are read
    }
    const ListCase cases[] = {
        {"01 02 ff\n", {0x01, 0x02, 0xFF}},
        {"  ", {}},
        {"01 02 \n", {0x01, 0x02, 0x00}},  // the line end is a token of its own
        {"  1f   0x20 ", {0x1F, 0x20}},
        {"zz 10", {0x00, 0x10}},                       // a token with no hex digit counts as 0
        {"-1 123456789abc", {0xFF, 0xBC}},             // the low 8 bits
        {"01 02 123 04\n", {0x01, 0x02, 0x23, 0x04}},  // a longer token after two-digit ones
        {"01 \t02\n", {0x01, 0x02}},  // "%x" skips a tab; the list splits at spaces only
        {"01\t02", {0x01}},
        {long_reply.c_str(), Bytes(43, 0xAB)},
    };
    for (const ListCase &c : cases) {
        tree_->put("guest/signature", c.reply);
        expect_list(dev_, true, c);
    }
    string zeros;
    for (int i = 0; i < 64; i++) {
        zeros += "0 ";  // the most tokens 128 bytes can hold
    }
    tree_->put("guest/signature", zeros);
    expect_list(dev_, true, {zeros.c_str(), Bytes(64, 0)});

    // A reply with no token copies nothing: a caller may then pass no buffer.
    tree_->put("guest/signature", "  ");
    int count = -1;
    EXPECT_EQ(dev_->get_signature(nullptr, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(take_logs().empty());
}

TEST_F(SynaBackend, CoordinatesReadOnlyEightBytes) {
    const ListCase cases[] = {
        {"10 20 30 40\n", {0x10, 0x20, 0x30}},
        {"1 2 3 4 5 6", {0x1, 0x2, 0x3, 0x4}},
        {"ffffffff", {0xFF}},
        {"1 2 3 456\n", {0x1, 0x2, 0x3, 0x45}},  // the eighth byte is the last read
    };
    for (const ListCase &c : cases) {
        tree_->put("guest/coordinates", c.reply);
        expect_list(dev_, false, c);
    }
}

TEST_F(SynaBackend, ByteListFailuresLeaveTheCallersOutputs) {
    for (bool signature : {true, false}) {
        const string node = signature ? "guest/signature" : "guest/coordinates";
        uint8_t buf[64];
        memset(buf, 0xEE, sizeof(buf));
        int count = 12345;
        auto call = [&] {
            return signature ? dev_->get_signature(buf, &count)
                             : dev_->get_coordinates(buf, &count);
        };
        tree_->remove(node);
        EXPECT_EQ(call(), -1);
        tree_->put(node, "");
        EXPECT_EQ(call(), -1);
        tree_->put_directory(node);
        EXPECT_EQ(call(), -1);
        EXPECT_EQ(count, 12345);
        EXPECT_EQ(Bytes(buf, buf + 64), Bytes(64, 0xEE));
        EXPECT_EQ(take_logs(), errors(kTag, {"Failed to open " + sys_path(node) + "\n",
                                             "Failed to read from " + sys_path(node) + "\n",
                                             "Failed to read from " + sys_path(node) + "\n"}));
    }
}

TEST_F(SynaBackend, GesturePointsAreReadRawUpToTheCapacity) {
    const string points("\x01\x00\x7f\xff\n points", 13);
    tree_->put("guest/gesture_point", points);
    uint8_t buf[32];
    struct {
        int capacity;
        int stored;
    } cases[] = {{32, 13}, {13, 13}, {5, 5}, {1, 1}};
    for (auto &c : cases) {
        memset(buf, 0xEE, sizeof(buf));
        int length = c.capacity;
        EXPECT_EQ(dev_->get_gesture_points(buf, &length), 0) << c.capacity;
        EXPECT_EQ(length, c.stored);
        EXPECT_EQ(string(reinterpret_cast<char *>(buf), c.stored), points.substr(0, c.stored));
        EXPECT_EQ(buf[c.stored], 0xEE);
    }
    EXPECT_TRUE(take_logs().empty());
}

TEST_F(SynaBackend, GesturePointsFailures) {
    const string node = "guest/gesture_point";
    tree_->put(node, "data");
    uint8_t buf[8];
    memset(buf, 0xEE, sizeof(buf));

    int length = 0;  // a read of 0 bytes is a failure
    EXPECT_EQ(dev_->get_gesture_points(buf, &length), -1);
    EXPECT_EQ(length, 0);
    length = -3;  // refused before anything is opened
    EXPECT_EQ(dev_->get_gesture_points(nullptr, &length), -1);
    EXPECT_EQ(length, -3);
    tree_->put(node, "");
    length = 8;
    EXPECT_EQ(dev_->get_gesture_points(buf, &length), -1);
    EXPECT_EQ(length, 8);
    tree_->remove(node);
    EXPECT_EQ(dev_->get_gesture_points(buf, &length), -1);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(buf[0], 0xEE);
    EXPECT_EQ(take_logs(), errors(kTag, {"Failed to read from " + sys_path(node) + "\n",
                                         "Capacity -3 for " + sys_path(node) + " is negative\n",
                                         "Failed to read from " + sys_path(node) + "\n",
                                         "Failed to open " + sys_path(node) + "\n"}));
}

TEST_F(SynaBackend, GesturePointsLengthBySeeking) {
    const string node = "guest/gesture_point";
    tree_->put(node, string(300, 'p'));
    EXPECT_EQ(dev_->get_gesture_points_length(), 300);
    tree_->put(node, "");
    EXPECT_EQ(dev_->get_gesture_points_length(), 0);  // an empty reply is no failure
    tree_->put_fifo(node);                            // seeks fail with ESPIPE
    EXPECT_EQ(dev_->get_gesture_points_length(), -1);
    tree_->remove(node);
    EXPECT_EQ(dev_->get_gesture_points_length(), -1);
    EXPECT_EQ(take_logs(),
              errors(kTag, {"GetGesturePointsLength = 300\n", "GetGesturePointsLength = 0\n",
                            "Failed to seek " + sys_path(node) + "\n",
                            "Failed to open " + sys_path(node) + "\n"}));
}

// Straight through the exported table of a freshly loaded module, before
// any open has run init: every path is empty, so every open fails.
TEST_F(ModuleTest, GuestSlotsBeforeInitFailAtTheirOpen) {
    const gesture_if *t = table("syna_gesture_if");
    ASSERT_NE(t, nullptr);
    uint8_t buf[64] = {1, 2, 3};
    int n = 64;
    const int results[] = {
        t->set_threshold(1),
        t->set_index(1),
        t->set_signature(3, buf),
        t->set_gesture_enable(1),
        t->set_enrol(1),
        t->set_enable(1),
        t->set_mode(1),
        t->get_attn(),
        t->get_threshold(),
        t->get_score(),
        t->get_index(),
        t->get_max_sig_length(),
        t->get_max_num_of_sigs(),
        t->get_gesture_enable(),
        t->get_signature(buf, &n),
        t->get_coordinates(buf, &n),
        t->get_gesture_points(buf, &n),
        t->get_gesture_points_length(),
    };
    for (int r : results) {
        EXPECT_EQ(r, -1);
    }
    EXPECT_EQ(t->get_detection(), 255);
    EXPECT_EQ(n, 64);
    std::vector<string> expected(19, "Failed to open \n");
    EXPECT_EQ(take_logs(), errors(kTag, expected));
}

// Enrolling a gesture and matching what the driver reports against a
// stored signature, as the service does.
TEST_F(SynaBackend, EnrolReadTheSignatureAndMatchIt) {
    tree_->put("guest/enrol");
    ASSERT_EQ(dev_->set_enrol(1), 0);
    EXPECT_EQ(tree_->get("guest/enrol"), "1\n");

    Bytes drawn(29, 5);
    drawn[0] = 14;
    tree_->put("guest/signature", list_text(drawn));
    uint8_t signature[64];
    int count = 0;
    ASSERT_EQ(dev_->get_signature(signature, &count), 0);
    ASSERT_EQ(count, 29);
    EXPECT_EQ(Bytes(signature, signature + 29), drawn);

    const Bytes stored(29, 5);
    take_logs();
    EXPECT_EQ(dev_->get_match_score(signature, stored.data(), nullptr, nullptr), 100);
    EXPECT_EQ(take_logs(),
              errors(kTag, {"Score after 1st stage: 13\n", "Score after 2nd stage: 110\n",
                            "Score after 3rd stage: 110\n", "Final Score: 100\n"}));
}

}  // namespace
}  // namespace kivts_test
