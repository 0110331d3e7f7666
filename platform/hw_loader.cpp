// SPDX-License-Identifier: Apache-2.0
#include "platform/hw_loader.h"

#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

namespace {

void say(char *error, size_t error_size, const char *fmt, const char *a, const char *b) {
    if (error != nullptr && error_size > 0) {
        snprintf(error, error_size, fmt, a, b);
    }
}

}  // namespace

extern "C" int hw_module_load_file(const char *path, const char *id, const hw_module_t **module,
                                   char *error, size_t error_size) {
    void *handle = dlopen(path, RTLD_NOW);
    if (handle == nullptr) {
        const char *why = dlerror();
        say(error, error_size, "cannot load %s: %s", path, why ? why : "unknown error");
        return -ENOENT;
    }
    auto *hmi = static_cast<hw_module_t *>(dlsym(handle, HAL_MODULE_INFO_SYM_AS_STR));
    if (hmi == nullptr) {
        say(error, error_size, "%s: no symbol %s", path, HAL_MODULE_INFO_SYM_AS_STR);
        dlclose(handle);
        return -EINVAL;
    }
    if (hmi->tag != HARDWARE_MODULE_TAG || hmi->id == nullptr || strcmp(hmi->id, id) != 0) {
        say(error, error_size, "%s: not a hardware module with id %s", path, id);
        dlclose(handle);
        return -EINVAL;
    }
    hmi->dso = handle;
    *module = hmi;
    return 0;
}

extern "C" int hw_module_load(const char *dir, const char *id, const hw_module_t **module,
                              char *error, size_t error_size) {
    char path[4096];
    int len = snprintf(path, sizeof(path), "%s/%s.default.so", dir, id);
    if (len < 0 || static_cast<size_t>(len) >= sizeof(path)) {
        say(error, error_size, "module path too long: %s/%s", dir, id);
        return -ENAMETOOLONG;
    }
    return hw_module_load_file(path, id, module, error, error_size);
}

extern "C" int hw_module_open(const hw_module_t *module, const char *name, hw_device_t **device) {
    if (module->methods == nullptr || module->methods->open == nullptr) {
        return -EINVAL;
    }
    return module->methods->open(module, name, device);
}

extern "C" void hw_module_unload(const hw_module_t *module) {
    if (module != nullptr && module->dso != nullptr) {
        dlclose(module->dso);
    }
}
