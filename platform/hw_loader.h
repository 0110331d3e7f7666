// SPDX-License-Identifier: Apache-2.0
// A module loader that does what the platform's does with one file: opens
// "<dir>/<id>.default.so" (or a given file) with dlopen(RTLD_NOW), finds the
// descriptor "HMI", checks its tag and id, records the handle in dso. The
// tests, benchmarks and fuzzers load the built module with it, and tsctl
// loads the file it picked with it, on the host and on a device alike.
#ifndef KIVTS_PLATFORM_HW_LOADER_H
#define KIVTS_PLATFORM_HW_LOADER_H

#include <stddef.h>

#include <hardware/hardware.h>

#ifdef __cplusplus
extern "C" {
#endif

// 0 on success; -ENOENT when the file cannot be loaded, -EINVAL when it holds
// no valid descriptor for `id`. On failure `error` (if given) says why.
int hw_module_load_file(const char *path, const char *id, const hw_module_t **module, char *error,
                        size_t error_size);

// Loads "<dir>/<id>.default.so".
int hw_module_load(const char *dir, const char *id, const hw_module_t **module, char *error,
                   size_t error_size);

// Opens device `name` through the descriptor's methods, as the platform does.
int hw_module_open(const hw_module_t *module, const char *name, hw_device_t **device);

// Drops the loader's handle on the module.
void hw_module_unload(const hw_module_t *module);

#ifdef __cplusplus
}
#endif

#endif
