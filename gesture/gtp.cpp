// GTP backend, paired with panel identity 41: only whether user-defined
// gestures are enabled, read from one file.
#include <fcntl.h>
#include <string.h>

#include <touchscreen.h>
#include "module/attr.h"

namespace kivts {
namespace {

constexpr attr_messages kMessages = {"gtp-gesture", "Failed to open %s\n",
                                     "Failed to read from %s\n"};

constexpr char kEnablePath[] = "/sys/touchscreen/user_defined_gesture_enable";

// Empty until init: the slot called earlier fails at its open.
char enable_path[256];
static_assert(sizeof(kEnablePath) <= sizeof(enable_path), "the path fits its buffer");

int gtp_init(void) {
    memcpy(enable_path, kEnablePath, sizeof(kEnablePath));
    return 0;
}

// A reply with no number reads as 0, what the standard conversion gives.
int gtp_get_gesture_enable(void) {
    int value = 0;
    return attr_read_decimal(enable_path, O_RDONLY, 1, kMessages, &value).ok() ? value : -1;
}

}  // namespace
}  // namespace kivts

extern "C" {

const gesture_if gtp_gesture_if = {
    .init = kivts::gtp_init,
    .get_gesture_enable = kivts::gtp_get_gesture_enable,
};
}
