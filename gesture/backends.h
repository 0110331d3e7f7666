// SPDX-License-Identifier: Apache-2.0
// The backends of <touchscreen.h>'s list as the module and the tool read
// them: the identity that selects one, its exported table's name, and the
// family of driver files its panels have.
#ifndef KIVTS_GESTURE_BACKENDS_H
#define KIVTS_GESTURE_BACKENDS_H

#include <stddef.h>

#include <iterator>

#include <touchscreen.h>
#include "driver/nodes.h"

namespace kivts {

struct backend_desc {
    int identity;
    const char *identity_text;  // the identity in decimal, as the driver reports it
    const char *table;
    node_family family;

    // Whether a panel this backend serves has the file.
    constexpr bool uses(const driver_node_desc &node) const {
        return node.family == node_family::common || node.family == family;
    }
};

inline constexpr backend_desc kBackends[] = {
#define KIVTS_BACKEND_ROW(identity, table, family) \
    {identity, #identity, #table, node_family::family},
    TOUCHSCREEN_BACKENDS(KIVTS_BACKEND_ROW)
#undef KIVTS_BACKEND_ROW
};

constexpr size_t kBackendCount = std::size(kBackends);

namespace backends_detail {

constexpr bool same_text(const char *a, const char *b) {
    while (*a != '\0' && *a == *b) {
        a++;
        b++;
    }
    return *a == *b;
}

constexpr bool family_has_files(node_family family) {
    for (const driver_node_desc &n : kDriverNodes) {
        if (n.family == family) {
            return true;
        }
    }
    return false;
}

}  // namespace backends_detail

// The backend the registry pairs with the identity; null for none.
constexpr const backend_desc *backend_with_identity(int identity) {
    for (const backend_desc &b : kBackends) {
        if (b.identity == identity) {
            return &b;
        }
    }
    return nullptr;
}

// The backend whose exported table has the name; null for none.
constexpr const backend_desc *backend_named(const char *table) {
    for (const backend_desc &b : kBackends) {
        if (table != nullptr && backends_detail::same_text(b.table, table)) {
            return &b;
        }
    }
    return nullptr;
}

// The first backend of a family; null when none has it.
constexpr const backend_desc *first_backend_of(node_family family) {
    for (const backend_desc &b : kBackends) {
        if (b.family == family) {
            return &b;
        }
    }
    return nullptr;
}

// Whether a listed backend has the family.
constexpr bool family_served(node_family family) {
    for (const backend_desc &b : kBackends) {
        if (b.family == family) {
            return true;
        }
    }
    return false;
}

// Identities a probe can report (above 0, which a panel with no gesture
// engine reports), each selecting one backend, since the first entry
// carrying it wins; one entry per table; an engine's family, with files.
constexpr bool backends_sound() {
    for (size_t i = 0; i < kBackendCount; i++) {
        const backend_desc &b = kBackends[i];
        if (b.identity <= 0 || b.family == node_family::common ||
            !backends_detail::family_has_files(b.family)) {
            return false;
        }
        for (size_t k = 0; k < i; k++) {
            if (kBackends[k].identity == b.identity ||
                backends_detail::same_text(kBackends[k].table, b.table)) {
                return false;
            }
        }
    }
    return true;
}
static_assert(kBackendCount == GESTURE_COUPLE_COUNT, "one registry entry per listed backend");
static_assert(backends_sound(),
              "identities above 0 and distinct, distinct tables, an engine's family with files");

}  // namespace kivts

#endif
