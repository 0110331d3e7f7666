// The attribute files the module knows: who uses each, how the module opens
// it, and how it converts what it reads. The simulator, doctor and capture
// share this one list.
#ifndef KIVTS_TOOLS_TSCTL_NODES_H
#define KIVTS_TOOLS_TSCTL_NODES_H

#include <stddef.h>

#include <string>

namespace tsctl {

// How the module converts a reply.
enum class reply_kind {
    none,          // only written
    decimal,       // "%d"
    prefixed_hex,  // "0x" and two hexadecimal digits
    base0,         // strtol in base 0: decimal, 0x hexadecimal, 0 octal
    digit,         // the first byte, a digit
    hex_list,      // hexadecimal bytes separated by spaces
    raw,           // any bytes
};

struct node_row {
    const char *node;     // under /sys/touchscreen
    const char *backend;  // the gesture table that uses it; null for every panel
    int read_flags;       // the module's open flags for a read; -1: never read
    int write_flags;      // ... for a write; -1: never written
    reply_kind reply;
    size_t capacity;     // bytes the module's one read takes; 0 for raw reads
    const char *fields;  // the device fields that use it
};

extern const node_row kNodes[];
extern const size_t kNodeCount;

// Whether the module's conversion takes this reply; if not, why not.
bool reply_accepted(const node_row &row, const std::string &reply, std::string *why);

// What the module's opens need: "read", "write" or "read, write" (a file
// opened O_RDWR needs both, even when it is only written).
const char *access_text(const node_row &row);

// The faccessat mode the module's opens need.
int access_mode(const node_row &row);

}  // namespace tsctl

#endif
