// SPDX-License-Identifier: Apache-2.0
/* A C service that already includes the platform's header, then the module's. */
#include <hardware/hardware.h>
#include <touchscreen.h>

int kivts_consumer_field_count(void) {
    return (int)((sizeof(struct touchscreen_device) - sizeof(struct hw_device_t)) / sizeof(void *));
}
