// Signature match score: exported by name for other modules too.
#ifndef KIVTS_MATCH_MATCH_H
#define KIVTS_MATCH_MATCH_H

#include <stdint.h>

#include <touchscreen_export.h>

#ifdef __cplusplus
extern "C" {
#endif

// Number of direction codes in a signature the match score compares.
#define GESTURE_SIGNATURE_LENGTH 29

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
#endif

#endif
