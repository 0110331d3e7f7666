// SPDX-License-Identifier: Apache-2.0
// GTP backend, paired with panel identity 41: only whether user-defined
// gestures are enabled, read from one file.
#include <touchscreen.h>
#include "driver/attr.h"
#include "gesture/gesture.h"

namespace kivts {
namespace {

constexpr attr_messages kMessages = {"gtp-gesture", "Failed to open %s\n",
                                     "Failed to read from %s\n"};

constexpr node_id kEnable = node_id::user_defined_gesture_enable;
static_assert(driver_node(kEnable).family == node_family::gtp_engine, "the GTP engine's own file");

constinit backend_paths paths;

int gtp_init(void) {
    paths.build();
    return 0;
}

// A reply with no number reads as 0, what the standard conversion gives.
int gtp_get_gesture_enable(void) {
    int value = 0;
    return attr_read_decimal(paths[kEnable], driver_node(kEnable).read_flags, 1, kMessages, &value)
                   .ok()
               ? value
               : -1;
}

}  // namespace
}  // namespace kivts

extern "C" {

const gesture_if gtp_gesture_if = {
    .init = kivts::gtp_init,
    .get_gesture_enable = kivts::gtp_get_gesture_enable,
};
}
