// SPDX-License-Identifier: Apache-2.0
// For the check that every source compiles as the device build compiles it:
// the hardware-module types as the host stand-in gives them, and what the
// platform's libhardware adds that the tool calls on a device.
#ifndef KIVTS_ANDROID_CHECK_HARDWARE_H
#define KIVTS_ANDROID_CHECK_HARDWARE_H

#define KIVTS_ANDROID_BUILD_CHECK 1
#include "../../../../platform/include/hardware/hardware.h"

#ifdef __cplusplus
extern "C" {
#endif

// libhardware: finds and loads the module by id, variants and all.
int hw_get_module(const char *id, const struct hw_module_t **module);

#ifdef __cplusplus
}
#endif

#endif
