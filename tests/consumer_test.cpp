// SPDX-License-Identifier: Apache-2.0
// A C++ service that already includes the platform's header includes the
// module's after it, and so does a C one (consumer.c).
#include <hardware/hardware.h>
#include <touchscreen.h>

#include <gtest/gtest.h>

extern "C" int kivts_consumer_field_count(void);

namespace {

TEST(PublicHeader, IncludesAfterThePlatformHeaderInCAndCxx) {
    EXPECT_EQ(kivts_consumer_field_count(), 52);
    EXPECT_STREQ(TOUCHSCREEN_HARDWARE_MODULE_ID, "kivtouchscreen");
}

}  // namespace
