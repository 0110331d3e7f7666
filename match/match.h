// SPDX-License-Identifier: Apache-2.0
// Signature match score: exported by name for other modules too.
#ifndef KIVTS_MATCH_MATCH_H
#define KIVTS_MATCH_MATCH_H

#include <stdint.h>

#include <touchscreen_export.h>

#ifdef __cplusplus
extern "C" {
#endif

KIVTS_EXPORT int ReplaceCost(uint8_t a, uint8_t b);
KIVTS_EXPORT int GetScore(const uint8_t *first, const uint8_t *second, int n);
// Reads 29 bytes of each signature; the last two arguments are those the
// device's get_match_score field passes along, and are ignored.
KIVTS_EXPORT int synaptics_touchscreen_user_define_gesture_GetMatchScore(const uint8_t *first,
                                                                         const uint8_t *second,
                                                                         const void *unused1,
                                                                         const void *unused2);

#ifdef __cplusplus
}

namespace kivts {

// The first signature of stages 2 and 3, one code step down and up: 1 and 18
// wrap around the circle. Padding (0) stays 0 turned down: as 255 it would
// cost about -230 against every code, so any padded signature would match.
constexpr uint8_t turned_down(uint8_t code) {
    return code == 1 ? 18 : code == 0 ? 0 : static_cast<uint8_t>(code - 1);
}
constexpr uint8_t turned_up(uint8_t code) {
    return code == 18 ? 1 : static_cast<uint8_t>(code + 1);
}

}  // namespace kivts
#endif

#endif
