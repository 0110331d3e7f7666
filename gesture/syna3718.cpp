// Synaptics S3718 template backend, paired with panel identity 28.
#include "touchscreen.h"

extern "C" {

const gesture_if syna3718_gesture_if = {};
}
