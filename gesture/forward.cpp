// SPDX-License-Identifier: Apache-2.0
// Forwarders of the device's gesture fields and the backend registry.
#include <stddef.h>

#include <atomic>
#include <iterator>
#include <type_traits>

#include "gesture/backends.h"
#include "gesture/gesture.h"

namespace kivts {
namespace {

// The selected backend: null until an open matches a registry entry, and
// written only by opens. Atomic, so opens on several threads, and forwarders
// running meanwhile, share it without a data race; the tables it points to
// are constant, so no ordering is needed.
constinit std::atomic<const gesture_if *> current_gesture_if{nullptr};

}  // namespace

// Every slot but init: name, result, default, parameters, arguments. Slot 12
// returns and slot 25 takes an unsigned 8-bit value, so the low 8 bits are
// what crosses the forwarder.
#define KIVTS_GESTURE_FORWARDED_SLOTS(X)                                                       \
    X(set_threshold, int, -1, (int value), (value))                                            \
    X(set_index, int, -1, (int value), (value))                                                \
    X(set_signature, int, -1, (int length, const uint8_t *signature), (length, signature))     \
    X(set_gesture_enable, int, -1, (int flag), (flag))                                         \
    X(set_enrol, int, -1, (int flag), (flag))                                                  \
    X(set_enable, int, -1, (int flag), (flag))                                                 \
    X(set_mode, int, -1, (int mode), (mode))                                                   \
    X(get_attn, int, -1, (), ())                                                               \
    X(get_threshold, int, -1, (), ())                                                          \
    X(get_score, int, -1, (), ())                                                              \
    X(get_index, int, -1, (), ())                                                              \
    X(get_detection, uint8_t, 255, (), ())                                                     \
    X(get_max_sig_length, int, -1, (), ())                                                     \
    X(get_max_num_of_sigs, int, -1, (), ())                                                    \
    X(get_gesture_enable, int, -1, (), ())                                                     \
    X(get_signature, int, -1, (uint8_t * signature, int *count), (signature, count))           \
    X(get_coordinates, int, -1, (uint8_t * coordinates, int *count), (coordinates, count))     \
    X(get_gesture_points, int, -1, (uint8_t * points, int *length), (points, length))          \
    X(get_gesture_points_length, int, -1, (), ())                                              \
    X(get_match_score, int, -1,                                                                \
      (const uint8_t *first, const uint8_t *second, const void *unused1, const void *unused2), \
      (first, second, unused1, unused2))                                                       \
    X(set_engine_enable, int, -1, (int flag), (flag))                                          \
    X(set_detection_enable, int, -1, (int flag), (flag))                                       \
    X(set_registration_enable, int, -1, (int flag), (flag))                                    \
    X(set_registration_begin, int, -1, (int flag), (flag))                                     \
    X(set_template_index, int, -1, (uint8_t index), (index))                                   \
    X(set_template_valid, int, -1, (int flag), (flag))                                         \
    X(clear_template, int, -1, (), ())                                                         \
    X(get_detection_index, int, -1, (), ())                                                    \
    X(get_detection_score, int, -1, (), ())                                                    \
    X(get_registration_status, int, -1, (), ())                                                \
    X(get_template_size, int, -1, (), ())                                                      \
    X(get_template_max_index, int, -1, (), ())                                                 \
    X(get_template_detection, int, -1, (), ())                                                 \
    X(get_template_valid, int, -1, (), ())                                                     \
    X(get_trace_size, int, -1, (), ())                                                         \
    X(read_trace_data, int, -1, (int size, uint8_t *data), (size, data))                       \
    X(read_template_data, int, -1, (int size, uint8_t *data), (size, data))                    \
    X(write_template_data, int, -1, (int size, const uint8_t *data), (size, data))

// The list, the interface and the device record agree: every listed slot has
// one type in both structs, and the slots stand in both in the list's order,
// the interface's init (slot 7) aside.
#define KIVTS_SAME_TYPE(slot, ...)                                                                \
    static_assert(std::is_same_v<decltype(gesture_if::slot), decltype(touchscreen_device::slot)>, \
                  #slot " differs between the interface and the device");
KIVTS_GESTURE_FORWARDED_SLOTS(KIVTS_SAME_TYPE)
#undef KIVTS_SAME_TYPE

constexpr size_t kFieldOffsets[] = {
#define KIVTS_FIELD_OFFSET(slot, ...) offsetof(touchscreen_device, slot),
    KIVTS_GESTURE_FORWARDED_SLOTS(KIVTS_FIELD_OFFSET)
#undef KIVTS_FIELD_OFFSET
};
constexpr size_t kSlotOffsets[] = {
#define KIVTS_SLOT_OFFSET(slot, ...) offsetof(gesture_if, slot),
    KIVTS_GESTURE_FORWARDED_SLOTS(KIVTS_SLOT_OFFSET)
#undef KIVTS_SLOT_OFFSET
};

constexpr bool slots_in_order() {
    constexpr size_t kWord = sizeof(void *);
    constexpr size_t kInit = 7;
    for (size_t k = 0; k < std::size(kFieldOffsets); k++) {
        if (kFieldOffsets[k] != offsetof(touchscreen_device, set_threshold) + k * kWord ||
            kSlotOffsets[k] != (k < kInit ? k : k + 1) * kWord) {
            return false;
        }
    }
    return offsetof(gesture_if, init) == kInit * kWord;
}
static_assert(std::size(kFieldOffsets) == 38, "38 forwarded slots");
static_assert(slots_in_order(), "the slots stand in the list's order");
static_assert(sizeof(touchscreen_device) == kFieldOffsets[37] + sizeof(void *),
              "the last forwarder is the record's last field");
static_assert(sizeof(gesture_if) == 39 * sizeof(void *), "39 interface slots");

namespace {

#define KIVTS_DEFINE_FORWARDER(slot, result, fallback, params, args)                               \
    result forward_##slot params {                                                                 \
        const gesture_if *table = current_gesture_if.load(std::memory_order_relaxed);              \
        return (table != nullptr && table->slot != nullptr) ? table->slot args : result(fallback); \
    }
KIVTS_GESTURE_FORWARDED_SLOTS(KIVTS_DEFINE_FORWARDER)
#undef KIVTS_DEFINE_FORWARDER

}  // namespace

void gesture_fill_forwarders(touchscreen_device *device) {
#define KIVTS_STORE_FORWARDER(slot, ...) device->slot = forward_##slot;
    KIVTS_GESTURE_FORWARDED_SLOTS(KIVTS_STORE_FORWARDER)
#undef KIVTS_STORE_FORWARDER
}

bool gesture_start(int panel_id) {
    for (const gesture_couple &entry : gesture_couple_array) {
        if (entry.touchpanel_id == panel_id) {
            current_gesture_if.store(entry.gesture_if, std::memory_order_relaxed);
            break;
        }
    }
    const gesture_if *selected = current_gesture_if.load(std::memory_order_relaxed);
    return selected != nullptr && selected->init != nullptr && selected->init() == 0;
}

}  // namespace kivts

extern "C" {

const gesture_couple gesture_couple_array[GESTURE_COUPLE_COUNT] = {
#define KIVTS_REGISTRY_ENTRY(identity, table, family) {identity, &table},
    TOUCHSCREEN_BACKENDS(KIVTS_REGISTRY_ENTRY)
#undef KIVTS_REGISTRY_ENTRY
};
}
