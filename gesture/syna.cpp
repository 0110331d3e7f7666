// Synaptics guest backend, paired with panel identity 23.
#include "match.h"
#include "touchscreen.h"

extern "C" {

const gesture_if syna_gesture_if = {
    .get_match_score = synaptics_touchscreen_user_define_gesture_GetMatchScore,
};
}
