// The GTP backend (panel identity 41), and the selection moving between the
// three backends across opens.
#include <string>

#include "tests/harness.h"

namespace kivts_test {
namespace {

using std::string;

const char kEnableNode[] = "user_defined_gesture_enable";
const char kEnablePath[] = "/sys/touchscreen/user_defined_gesture_enable";

class GtpBackend : public ModuleTest {
  protected:
    void SetUp() override {
        ModuleTest::SetUp();
        dev_ = open_backend("41");
        ASSERT_NE(dev_, nullptr);
    }
    touchscreen_device *dev_ = nullptr;
};

TEST_F(GtpBackend, GestureEnableReadsAtMostFourBytes) {
    struct {
        const char *reply;
        int value;
    } cases[] = {{"1\n", 1}, {"0\n", 0}, {"12345\n", 1234}, {" 7", 7}, {"-1\n", -1}, {"on", 0}};
    for (auto &c : cases) {
        tree_->put(kEnableNode, c.reply);
        EXPECT_EQ(dev_->get_gesture_enable(), c.value) << "reply \"" << c.reply << "\"";
        EXPECT_EQ(tree_->get(kEnableNode), c.reply);
    }
    EXPECT_TRUE(take_logs().empty());
}

TEST_F(GtpBackend, GestureEnableFailures) {
    EXPECT_EQ(dev_->get_gesture_enable(), -1);
    EXPECT_FALSE(tree_->exists(kEnableNode));
    tree_->put(kEnableNode, "");
    EXPECT_EQ(dev_->get_gesture_enable(), -1);
    tree_->put_directory(kEnableNode);
    EXPECT_EQ(dev_->get_gesture_enable(), -1);
    EXPECT_EQ(take_logs(),
              errors("gtp-gesture", {string("Failed to open ") + kEnablePath + "\n",
                                     string("Failed to read from ") + kEnablePath + "\n",
                                     string("Failed to read from ") + kEnablePath + "\n"}));
}

TEST_F(GtpBackend, TheSetterIsNotOffered) {
    tree_->put("guest/gesture_enable");
    EXPECT_EQ(dev_->set_gesture_enable(1), -1);
    EXPECT_EQ(tree_->get("guest/gesture_enable"), "");
}

TEST_F(ModuleTest, GtpSlotBeforeInitFailsAtItsOpen) {
    EXPECT_EQ(table("gtp_gesture_if")->get_gesture_enable(), -1);
    EXPECT_EQ(take_logs(), errors("gtp-gesture", {"Failed to open \n"}));
}

// Each backend's gesture-enable answer differs, so a read shows which one a
// record reaches: guest/gesture_enable (23), none (28), the GTP file (41).
class Selection : public ModuleTest {
  protected:
    void SetUp() override {
        ModuleTest::SetUp();
        tree_->put("guest/gesture_enable", "23");
        tree_->put(kEnableNode, "41");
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
