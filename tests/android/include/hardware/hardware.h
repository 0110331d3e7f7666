// SPDX-License-Identifier: Apache-2.0
// For the check that every source compiles as the device build compiles it:
// the hardware-module types, tags and version macros as the host stand-in
// gives them, so that one definition serves both. (The tool looks
// libhardware's hw_get_module up at run time, so it needs no declaration.)
#ifndef KIVTS_ANDROID_CHECK_HARDWARE_H
#define KIVTS_ANDROID_CHECK_HARDWARE_H

#define KIVTS_ANDROID_BUILD_CHECK 1
#include "../../../../platform/include/hardware/hardware.h"

#endif
