// SPDX-License-Identifier: Apache-2.0
// The top layer: the module descriptor HMI and the device it opens.
#ifndef KIVTS_MODULE_MODULE_H
#define KIVTS_MODULE_MODULE_H

namespace kivts {

// The panel identity as the device's open reads it: the decimal reply of the
// identity file, saturated to an int; the negated error number of a failed
// open; -1 for a failed read or a reply with no number.
int touchscreen_get_touchpanel_id(void);

}  // namespace kivts

#endif
