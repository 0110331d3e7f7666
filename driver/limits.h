// SPDX-License-Identifier: Apache-2.0
// What the module accepts from its callers, in one place: the backends check
// against these, and the tool and the tests state the same ranges from here.
#ifndef KIVTS_DRIVER_LIMITS_H
#define KIVTS_DRIVER_LIMITS_H

#include <stddef.h>
#include <stdint.h>

#include <touchscreen.h>

namespace kivts {

// Gesture class switches: the highest class mask each takes.
constexpr uint32_t kSignClassMax = 31;
constexpr uint32_t kLetterClassMax = 31;
constexpr uint32_t kGestureClassMax = 127;
constexpr uint32_t kGestureExportMax = 2047;
// The export switch sends its value shifted right by this many bits.
constexpr unsigned kGestureExportShift = 8;

// A guest number must fit "%d\n" in the driver's 8-byte text: 7 characters
// and the NUL.
constexpr int kGuestNumberMin = TOUCHSCREEN_GUEST_NUMBER_MIN;
constexpr int kGuestNumberMax = TOUCHSCREEN_GUEST_NUMBER_MAX;

// Signature bytes written (3 characters a byte in 128 bytes) and read.
constexpr size_t kSignatureWriteMax = TOUCHSCREEN_SIGNATURE_WRITE_MAX;
constexpr size_t kSignatureReadMax = TOUCHSCREEN_SIGNATURE_MAX;
constexpr size_t kCoordinatesReadMax = TOUCHSCREEN_COORDINATES_MAX;

// Template slots of the template engine: one digit.
constexpr unsigned kTemplateIndexMax = TOUCHSCREEN_TEMPLATE_INDEX_MAX;

// The match score compares 29 direction codes, 1 to 18 (0 is no direction).
constexpr size_t kSignatureLength = TOUCHSCREEN_MATCH_LENGTH;
constexpr uint8_t kLastDirectionCode = 18;

// What one read of each kind of reply takes from the driver.
constexpr size_t kShortReplyMax = 4;  // a number or a "0x" detection byte
constexpr size_t kIdentityReplyMax = 32;
constexpr size_t kBase0ReplyMax = 5;  // the template engine's numbers
constexpr size_t kSignatureTextSize = 128;
constexpr size_t kCoordinatesTextSize = 8;

}  // namespace kivts

#endif
