// SPDX-License-Identifier: Apache-2.0
// The path a signature describes: what the simulated panel draws, and what
// the pictures show.
#ifndef KIVTS_TOOLS_DEVICE_SIGNATURE_H
#define KIVTS_TOOLS_DEVICE_SIGNATURE_H

#include <stdint.h>

#include <vector>

namespace tsctl {

struct point {
    double x, y;  // y grows upward
};

// From (0, 0), one unit step per code: code 1 points east and each next code
// turns 20 degrees counter-clockwise (18 codes around the circle); code 0 is
// no step. The driver does not say where code 1 points; the shape is the same
// turned whichever way it does.
std::vector<point> signature_path(const std::vector<uint8_t> &signature);

}  // namespace tsctl

#endif
