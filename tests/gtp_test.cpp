// SPDX-License-Identifier: Apache-2.0
// The GTP backend (panel identity 41), and the selection moving between the
// three backends across opens.
#include <string>

#include "tests/harness.h"

namespace kivts_test {
namespace {

using std::string;

const char kEnableNode[] = "user_defined_gesture_enable";
const char kEnablePath[] = "/sys/touchscreen/user_defined_gesture_enable";

using GtpBackend = BackendTest<kGtpPanel>;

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

}  // namespace
}  // namespace kivts_test
