// Gesture engine internals shared by the device open and the forwarders.
#ifndef KIVTS_GESTURE_GESTURE_H
#define KIVTS_GESTURE_GESTURE_H

#include <stddef.h>

#include "touchscreen.h"

namespace kivts {

// The selected backend; null until an open matches a registry entry.
extern const gesture_if *current_gesture_if;

// Selects the first registry entry carrying panel_id; keeps the old choice when none does.
void gesture_select(int panel_id);

// Stores the 38 forwarders in fields 15 to 52 of the device.
void gesture_fill_forwarders(touchscreen_device *device);

// The driver's folder and the size of every attribute path buffer.
constexpr char kDriverDir[] = "/sys/touchscreen";
constexpr size_t kAttrPathSize = 256;

// Fills base_dir with kDriverDir and paths[i] with "<base_dir>/<names[i]>";
// safe to repeat. Returns 0, or -1 if a path did not fit (the names are fixed
// and short, so it never happens).
int build_guest_paths(char *base_dir, char (*paths)[kAttrPathSize], const char *const *names,
                      int count);

}  // namespace kivts

#endif
