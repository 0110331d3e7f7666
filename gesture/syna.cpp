// Synaptics guest backend, paired with panel identity 23.
#include "touchscreen.h"

extern "C" {

const gesture_if syna_gesture_if = {};
}
