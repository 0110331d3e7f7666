// Gesture engine internals shared by the device open and the forwarders.
#ifndef KIVTS_GESTURE_GESTURE_H
#define KIVTS_GESTURE_GESTURE_H

#include "touchscreen.h"

namespace kivts {

// The selected backend; null until an open matches a registry entry.
extern const gesture_if *current_gesture_if;

// Selects the first registry entry carrying panel_id; keeps the old choice when none does.
void gesture_select(int panel_id);

// Stores the 38 forwarders in fields 15 to 52 of the device.
void gesture_fill_forwarders(touchscreen_device *device);

}  // namespace kivts

#endif
