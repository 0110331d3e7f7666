// GTP backend, paired with panel identity 41.
#include "touchscreen.h"

extern "C" {

const gesture_if gtp_gesture_if = {};
}
