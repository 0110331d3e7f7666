// SPDX-License-Identifier: Apache-2.0
// Host stand-in for the platform's hardware-module types. The layout is the
// platform ABI that the module loader and the system service rely on; the
// static_asserts below pin it.
#ifndef KIVTS_PLATFORM_HARDWARE_H
#define KIVTS_PLATFORM_HARDWARE_H

// On a device the build puts the platform's own header in this one's place;
// only the check of the device build (tests/android) takes it on purpose.
#if defined(__ANDROID__) && !defined(KIVTS_ANDROID_BUILD_CHECK)
#error "host stand-in included in an Android build"
#endif

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MAKE_TAG_CONSTANT(A, B, C, D) \
    (((uint32_t)(A) << 24) | ((uint32_t)(B) << 16) | ((uint32_t)(C) << 8) | (uint32_t)(D))

#define HARDWARE_MODULE_TAG MAKE_TAG_CONSTANT('H', 'W', 'M', 'T')
#define HARDWARE_DEVICE_TAG MAKE_TAG_CONSTANT('H', 'W', 'D', 'T')

// Versions are major.minor, one byte each: 1.0 is 0x0100.
#define HARDWARE_MAKE_API_VERSION(maj, min) ((((maj)&0xff) << 8) | ((min)&0xff))

// The version of the module and device structures themselves. Modules made
// before it was introduced declare 0.0, which the loader takes as the same.
#define HARDWARE_HAL_API_VERSION HARDWARE_MAKE_API_VERSION(1, 0)

// A module's own interface version, and a device's.
#define HARDWARE_MODULE_API_VERSION(maj, min) HARDWARE_MAKE_API_VERSION(maj, min)
#define HARDWARE_DEVICE_API_VERSION(maj, min) HARDWARE_MAKE_API_VERSION(maj, min)

// The symbol under which every module exports its descriptor.
#define HAL_MODULE_INFO_SYM_AS_STR "HMI"

#ifdef __LP64__
typedef uint64_t hw_reserved_word_t;
#else
typedef uint32_t hw_reserved_word_t;
#endif

struct hw_module_t;
struct hw_device_t;

typedef struct hw_module_methods_t {
    int (*open)(const struct hw_module_t *module, const char *id, struct hw_device_t **device);
} hw_module_methods_t;

typedef struct hw_module_t {
    uint32_t tag;
    uint16_t module_api_version;
    uint16_t hal_api_version;
    const char *id;
    const char *name;
    const char *author;
    struct hw_module_methods_t *methods;
    void *dso;  // written by the loader
    hw_reserved_word_t reserved[32 - 7];
} hw_module_t;

typedef struct hw_device_t {
    uint32_t tag;
    uint32_t version;
    struct hw_module_t *module;
    hw_reserved_word_t reserved[12];
    int (*close)(struct hw_device_t *device);
} hw_device_t;

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#define KIVTS_STATIC_ASSERT static_assert
#else
#define KIVTS_STATIC_ASSERT _Static_assert
#endif

KIVTS_STATIC_ASSERT(HARDWARE_HAL_API_VERSION == 0x0100, "HAL API version changed");

#ifdef __LP64__
KIVTS_STATIC_ASSERT(sizeof(hw_module_t) == 248, "hw_module_t ABI changed");
KIVTS_STATIC_ASSERT(sizeof(hw_device_t) == 120, "hw_device_t ABI changed");
#else
KIVTS_STATIC_ASSERT(sizeof(hw_module_t) == 128, "hw_module_t ABI changed");
KIVTS_STATIC_ASSERT(sizeof(hw_device_t) == 64, "hw_device_t ABI changed");
#endif

#endif
