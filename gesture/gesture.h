// SPDX-License-Identifier: Apache-2.0
// Gesture engine internals shared by the device open and the forwarders.
#ifndef KIVTS_GESTURE_GESTURE_H
#define KIVTS_GESTURE_GESTURE_H

#include <stddef.h>

#include <atomic>

#include <touchscreen.h>
#include "driver/nodes.h"

namespace kivts {

// Selects the first registry entry carrying panel_id, keeping the earlier
// choice when none does, and runs the selected backend's init. False when no
// backend is selected, it has no init, or its init fails.
bool gesture_start(int panel_id);

// Stores the 38 forwarders in fields 15 to 52 of the device.
void gesture_fill_forwarders(touchscreen_device *device);

// A backend's attribute paths exist from its first init on: a slot called
// before it reaches no file (the empty path). An atomic flag, not a buffer
// every open rewrites, so concurrent opens share no written data.
class backend_paths {
  public:
    constexpr backend_paths() = default;
    void build() { built_.store(true, std::memory_order_relaxed); }
    const char *operator[](node_id node) const {
        return built_.load(std::memory_order_relaxed) ? driver_node(node).path : "";
    }

  private:
    std::atomic<bool> built_{false};
};

// Whether every node is of the family: a backend opens only its engine's files.
template <size_t N>
constexpr bool nodes_of(node_family family, const node_id (&nodes)[N]) {
    for (node_id node : nodes) {
        if (driver_node(node).family != family) {
            return false;
        }
    }
    return true;
}

}  // namespace kivts

#endif
