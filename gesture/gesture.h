// Gesture engine internals shared by the device open and the forwarders.
#ifndef KIVTS_GESTURE_GESTURE_H
#define KIVTS_GESTURE_GESTURE_H

#include <stddef.h>

#include <touchscreen.h>

namespace kivts {

// Selects the first registry entry carrying panel_id, keeping the earlier
// choice when none does, and runs the selected backend's init. False when no
// backend is selected, it has no init, or its init fails.
bool gesture_start(int panel_id);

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
