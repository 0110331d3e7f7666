// SPDX-License-Identifier: Apache-2.0
// Built from a layer below the module layer, this must not compile: only the
// layers that build on it see its folder.
#include "module/module.h"

int layer_probe() {
    return static_cast<int>(sizeof(&kivts::touchscreen_get_touchpanel_id));
}
