// SPDX-License-Identifier: Apache-2.0
// A capture's manifest.json: who took it and what it found of each
// attribute file. capture writes it; --replay reads it back whole, or not at
// all, since a copy made again in part would answer as no phone did.
#ifndef KIVTS_TOOLS_BRINGUP_MANIFEST_H
#define KIVTS_TOOLS_BRINGUP_MANIFEST_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "tools/bringup/facts.h"

namespace tsctl {

// The largest manifest read: one of this tool's is under 10 KiB.
constexpr size_t kManifestMax = 256 * 1024;

struct manifest_file {
    std::string file;  // below sys/touchscreen/, one of the driver's files
    file_state state = file_state::missing;
    // Of a file that exists:
    mode_t mode = 0;  // permission bits, written "0644"
    uid_t owner = 0;
    gid_t group = 0;
    std::string label;        // empty for none
    uint64_t size = 0;        // present: the bytes one read gave,
    bool cut = false;         // fewer than the file held:
    uint64_t whole_size = 0;  // its size, when cut
    std::string kind;         // not a file: "directory", "fifo" or "other"
    std::string error;        // unreadable: the read's error, as text and number
    int error_number = 0;
    bool operator==(const manifest_file &) const = default;
};

// The service that loads the module, as capture found it running.
struct manifest_service {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    std::string context;  // empty: none read
    bool operator==(const manifest_service &) const = default;
};

// The capture's copy of the device's binary policy, beside the manifest.
constexpr char kCapturedPolicy[] = "sepolicy";

struct manifest {
    std::string tool;  // "tsctl 1.0"
    bool identity_read = false;
    int identity = 0;
    std::string backend;  // the gesture table's name; empty for none
    uid_t uid = 0;        // who took the capture
    gid_t gid = 0;
    std::vector<manifest_file> files;
    // Optional, null where unknown (a capture made before they were kept).
    bool service_known = false;
    manifest_service service;
    bool policy = false;  // the capture holds kCapturedPolicy
    bool operator==(const manifest &) const = default;
};

// The manifest as one JSON line, and a newline.
std::string manifest_text(const manifest &m);

// Reads a manifest this tool wrote, compact or reformatted: every key it
// writes is there with its type, no other is, every file is one of the
// driver's and listed once. False, with `error` naming the key (files[3].mode)
// or where the JSON breaks off, for anything else.
bool read_manifest(const std::string &text, manifest *m, std::string *error);

}  // namespace tsctl

#endif
