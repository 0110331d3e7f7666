// The module as the platform loads it: found, loaded, one device opened.
#ifndef KIVTS_TOOLS_TSCTL_MODULE_H
#define KIVTS_TOOLS_TSCTL_MODULE_H

#include <string>
#include <vector>

#include <touchscreen.h>
#include "tools/tsctl_log.h"
#include "tools/tsctl_options.h"

namespace tsctl {

struct loaded {
    const hw_module_t *module = nullptr;
    touchscreen_device *device = nullptr;

    void *symbol(const char *name) const;
    ~loaded();
};

// Reads one system property; empty when unset.
using property_reader = std::string (*)(const char *name);

// The files the platform loader would try, in its order: each variant named
// by the properties, then "default", in /odm, /vendor and /system.
std::vector<std::string> platform_module_files(property_reader read_property, bool lp64);

int load_module(const options &opt, loaded *m);
int open_device(loaded *m);

// The registry entry for the identity, as the open selects it in a fresh
// process, and its table (null for none).
const char *backend_name(const loaded &m, int identity, const gesture_if **table);

// The identity the device's open read, from its probe's log line.
bool opened_identity(const std::vector<log_line> &open_log, int *identity);

// The backend the open selected, taken from the open's log, not the driver.
const char *selected_backend(const loaded &m, const std::vector<log_line> &open_log,
                             const gesture_if **table);

}  // namespace tsctl

#endif
