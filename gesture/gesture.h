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

// Whether "<kDriverDir>/<name>" fits a path buffer for every name.
template <size_t N>
constexpr bool paths_fit(const char *const (&names)[N]) {
    for (const char *name : names) {
        size_t len = 0;
        while (name[len] != '\0') {
            len++;
        }
        if (sizeof(kDriverDir) + 1 + len > kAttrPathSize) {
            return false;
        }
    }
    return true;
}

// Fills paths[i] with "<kDriverDir>/<names[i]>"; safe to repeat. The callers'
// names pass paths_fit.
void build_guest_paths(char (*paths)[kAttrPathSize], const char *const *names, int count);

}  // namespace kivts

#endif
