// SPDX-License-Identifier: Apache-2.0
// The attribute files the module knows, as the driver layer describes them,
// with what the tool adds: which fields use each, what access the module's
// opens need, and whether the module's conversion takes a reply.
#ifndef KIVTS_TOOLS_DEVICE_NODES_H
#define KIVTS_TOOLS_DEVICE_NODES_H

#include <stddef.h>

#include <string>
#include <vector>

#include "driver/nodes.h"

namespace tsctl {

using kivts::reply_kind;
using node_row = kivts::driver_node_desc;

inline constexpr const node_row *kNodes = kivts::kDriverNodes;
inline constexpr size_t kNodeCount = kivts::kDriverNodeCount;

// The device fields that use the file, from the field table ("set_index,
// get_index"); the identity file adds the open's probe.
std::string fields_of(const node_row &row);
std::vector<std::string> field_names_of(const node_row &row);

// Whether the module's conversion takes this reply; if not, why not. A
// reply it takes the start of, ignoring the rest ("23\n41\n", "23abc"),
// is taken, with what it ignores said in `warning` (cleared otherwise).
bool reply_accepted(const node_row &row, const std::string &reply, std::string *why,
                    std::string *warning);

// What the module's conversion makes of a reply, as its reader would take
// it: "23", "31" (a detection's "0x1f"), the bytes of a list ("05 05 0a"),
// "no number" where nothing converts; a raw file's bytes as they are; empty
// for a file the module never reads. Two replies the module reads alike
// give the same text: "23\n" and "23", not "0x17" and "23".
std::string module_reading(const node_row &row, const std::string &reply);

// What the module's opens need: "read", "write" or "read, write" (a file
// opened O_RDWR needs both, even when it is only written).
const char *access_text(const node_row &row);

// The faccessat mode the module's opens need.
int access_mode(const node_row &row);

}  // namespace tsctl

#endif
