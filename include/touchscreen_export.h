// SPDX-License-Identifier: Apache-2.0
// Marks the names the module exports; everything else in it is hidden.
#ifndef KIVTS_TOUCHSCREEN_EXPORT_H
#define KIVTS_TOUCHSCREEN_EXPORT_H

#if defined(KIVTS_BUILDING_MODULE)
#define KIVTS_EXPORT __attribute__((visibility("default")))
#else
#define KIVTS_EXPORT
#endif

#endif
