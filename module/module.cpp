// SPDX-License-Identifier: Apache-2.0
// Module descriptor, device open and close, and the panel identity probe.
#include <errno.h>
#include <stdlib.h>

#include <log/log.h>
#include <touchscreen.h>
#include "driver/attr.h"
#include "driver/nodes.h"
#include "driver/reply.h"
#include "gesture/gesture.h"
#include "module/module.h"

namespace kivts {
namespace {

constexpr char kTag[] = "touchscreen";

constexpr attr_messages kProbeMessages = {kTag, "Open %s failed\n", "Read %s failed:rd_len= %d\n"};

}  // namespace

int touchscreen_get_touchpanel_id(void) {
    constexpr driver_node_desc identity = driver_node(node_id::touchpanel_devices);
    char text[identity.read_size + 1] = {};
    attr_result r =
        attr_read(identity.path, identity.read_flags, text, identity.read_size, 1, kProbeMessages);
    if (r.fail == attr_fail::open) {
        return -r.error;
    }
    if (r.fail == attr_fail::transfer) {
        return -1;
    }
    __android_log_print(ANDROID_LOG_ERROR, kTag, "buf = %s rd_len=%d\n", text,
                        static_cast<int>(r.count));
    int id = -1;
    parse_decimal(text, static_cast<size_t>(r.count), &id);
    return id;
}

namespace {

int touchscreen_device_close(hw_device_t *device) {
    // The header is the record's first field, so its address is the record's.
    free(device);
    return 0;
}

int touchscreen_device_open(const hw_module_t *module, const char * /*id*/, hw_device_t **device) {
    auto *dev = static_cast<touchscreen_device *>(calloc(1, sizeof(touchscreen_device)));
    if (dev == nullptr) {
        return -ENOMEM;
    }
    dev->common.tag = HARDWARE_DEVICE_TAG;
    dev->common.module = const_cast<hw_module_t *>(module);
    dev->common.close = touchscreen_device_close;

    dev->dclick_enable = touchscreen_dclick_enable;
    dev->lcd_state_set = touchscreen_lcd_state_set;
    dev->dclick_simulate_switch = touchscreen_dclick_simulate_switch;
    dev->gloves_mode_switch = touchscreen_gloves_mode_switch;
    dev->calling_switch = touchscreen_calling_switch;
    dev->dclick_switch = touchscreen_dclick_switch;
    dev->swipe_wakeup_switch = touchscreen_swipe_wakeup_switch;
    dev->gesture_sign_switch = touchscreen_gesture_sign_switch;
    dev->gesture_letter_switch = touchscreen_gesture_letter_switch;
    dev->gesture_switch = touchscreen_gesture_switch;
    dev->gesture_switch_export = touchscreen_gesture_switch_export;
    dev->interrupt_enable = touchscreen_interrupt_enable;
    dev->sensor_rx_tx = touchscreen_sensor_rx_tx;
    dev->get_touchpanel_id = touchscreen_get_touchpanel_id;
    gesture_fill_forwarders(dev);

    // Handed over before the probe: nothing below withdraws the record.
    *device = &dev->common;

    if (!gesture_start(touchscreen_get_touchpanel_id())) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "Failed to find input driver\n");
    }
    return 0;
}

hw_module_methods_t touchscreen_module_methods = {
    .open = touchscreen_device_open,
};

}  // namespace
}  // namespace kivts

extern "C" {

hw_module_t HMI = {
    .tag = HARDWARE_MODULE_TAG,
    // 1, as the module has always declared: 0.1, not 1.0.
    .module_api_version = HARDWARE_MODULE_API_VERSION(0, 1),
    // 0.0, as modules made before HARDWARE_HAL_API_VERSION (1.0) declare it;
    // the loader takes the two as the same, and the module has always said 0.
    .hal_api_version = HARDWARE_MAKE_API_VERSION(0, 0),
    .id = TOUCHSCREEN_HARDWARE_MODULE_ID,
    .name = "TouchScreen Module",
    .author = "The kivtouchscreen developers",
    .methods = &kivts::touchscreen_module_methods,
    .dso = nullptr,
    .reserved = {},
};
}
