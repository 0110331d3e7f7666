// SPDX-License-Identifier: Apache-2.0
// The module as the platform loads it: found, loaded, one device opened.
#ifndef KIVTS_TOOLS_DEVICE_MODULE_H
#define KIVTS_TOOLS_DEVICE_MODULE_H

#include <string>
#include <vector>

#include <touchscreen.h>

#include "tools/device/fields.h"

namespace tsctl {

struct loaded_module {
    const hw_module_t *module = nullptr;
    touchscreen_device *device = nullptr;
    bool ours = false;  // loaded by the tool, not by the platform's libhardware

    void *symbol(const char *name) const;
    ~loaded_module();
};

// Reads one system property; empty when unset.
using property_reader = std::string (*)(const char *name);

// The files the platform loader would try, in its order: each variant named
// by the properties, then "default", in /odm, /vendor and /system.
std::vector<std::string> platform_module_files(property_reader read_property, bool lp64);

// A path (--module) loads that file. Otherwise, on a device, libhardware's
// hw_get_module finds the module as the service's call does; on the host the
// tool's own loader tries the platform's files, then the installed prefix and
// the build tree.
int load_module(const std::string &path, bool verbose, loaded_module *m);
// The file the module was loaded from; empty when the loader does not say.
std::string module_file(const loaded_module &m);
int open_device(loaded_module *m);

// The registry entry for the identity, as the open selects it in a fresh
// process, from the module's exported registry and tables; its table (null
// for none).
const char *backend_name(const loaded_module &m, int identity, const gesture_if **table);

// The identities the exported registry pairs with a backend, joined by ", ".
std::string known_identities(const loaded_module &m);

// The exported table of a backend by its name, or null.
const gesture_if *backend_table(const loaded_module &m, const char *name);

// The identity as the module's probe converts the identity file's reply:
// decimal, saturated, and -1 for a reply with no number.
int identity_of_reply(const std::string &reply);

struct selection {
    int identity;
    const char *backend;
    const gesture_if *table;  // null: none selected
};

// What the open selected: the identity by the device's own get_touchpanel_id
// (one more read of the identity file, as the probe made it), and the
// registry entry carrying it. Never taken from log text.
selection opened_selection(const loaded_module &m);

// What the open selected, for a gesture field (one more read of the
// identity); nothing for a direct field, which needs no backend.
selection selection_for(const field &f, const loaded_module &m);

// Whether a negative identity the module returned is what the identity file
// says (the driver replied it), not the error of an open that failed: the
// file looked at once, read-only and never waited on, as doctor reads it.
bool identity_replied(int identity);

// Whether the selected backend fills the field's slot; says so when not.
bool is_provided(const field &f, const selection &opened, const loaded_module &m);

}  // namespace tsctl

#endif
