// SPDX-License-Identifier: Apache-2.0
#include "tools/device/signature.h"

#include <math.h>

namespace tsctl {

std::vector<point> signature_path(const std::vector<uint8_t> &signature) {
    constexpr double kPi = 3.14159265358979323846;
    std::vector<point> path = {{0, 0}};
    for (uint8_t code : signature) {
        if (code == 0) {
            continue;
        }
        const double angle = (code - 1) * 20.0 * kPi / 180.0;
        const point &last = path.back();
        path.push_back({last.x + cos(angle), last.y + sin(angle)});
    }
    return path;
}

}  // namespace tsctl
