// SPDX-License-Identifier: Apache-2.0
// Built from a layer below the frame, this must not compile: only the layers
// that build on the frame see its folder.
#include "frame/frame.h"

int layer_probe() {
    return static_cast<int>(sizeof(&kivts::touchscreen_get_touchpanel_id));
}
