// SPDX-License-Identifier: Apache-2.0
// The simulated panels' input device, as umockdev emulates it: a device
// description, a record of the ioctls that tell what it reports, and a
// gesture played on it, with the guest files a controller updates once it
// has recognised the gesture.
#ifndef KIVTS_TOOLS_SIM_PANEL_H
#define KIVTS_TOOLS_SIM_PANEL_H

#include <stdint.h>

#include <string>
#include <vector>

#include "driver/nodes.h"
#include "tools/input/input.h"

namespace tsctl {

// Where the simulated touch screen's event device is.
constexpr char kSimInputNode[] = "/dev/input/event2";

// The device as umockdev-record describes it (sysfs and udev properties).
std::string sim_input_description();

// Its answers to the ioctls that libevdev asks: name, identity, properties,
// event bits, axis ranges, slots.
std::string sim_input_ioctls();

// Whether the device reports events of this type and code (libevdev drops
// the others before a reader sees them).
bool sim_input_reports(uint16_t type, uint16_t code);

// A drawn gesture, from 0 us: touch down, one move a frame along the path
// of the simulated driver's signature, touch up. The wake key is not in it.
std::vector<input_record> sim_drawn_gesture();

// The wake key the controller sends once it has recognised a gesture.
std::vector<input_record> sim_wake_key(int64_t usec);

// The time of the last touch up of a recording; its last event if none.
int64_t last_touch_up(const std::vector<input_record> &events);

// One guest file as the controller leaves it: before a gesture (nothing
// recognised) and after it (recognised, with its index, score, signature).
struct controller_file {
    kivts::node_id node;
    std::string before;
};

// The recognition files of the panel's engine; none for an engine without
// them (GTP's) or a panel no backend claims.
std::vector<controller_file> sim_controller_files(const std::string &panel);

}  // namespace tsctl

#endif
