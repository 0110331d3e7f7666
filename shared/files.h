// SPDX-License-Identifier: Apache-2.0
// Folder helpers for the tests, the tool and its simulated driver trees.
#ifndef KIVTS_SHARED_FILES_H
#define KIVTS_SHARED_FILES_H

#include <string>

namespace kivts_shared {

// Makes every missing folder above `path` (not `path` itself). False, with
// `error` (if given) set, when that fails.
bool make_parents(const std::string &path, std::string *error = nullptr);

// Removes `root` and everything below it, following no link; a missing root
// is no failure. False, with `error` (if given) set, when that fails.
bool remove_tree(const std::string &root, std::string *error = nullptr);

// Writes `content` to `path`, making the folders above it. False, with
// `error` set, when that fails.
bool write_file(const std::string &path, const std::string &content, std::string *error);

// Copies the folders, regular files and FIFOs below `from` to `to`, keeping
// their modes, and the links to /dev/full and /proc/self/mem (the trees'
// stand-ins for a full device and a failing read); anything else (devices,
// other links) is left out. A file this process may not read is copied empty.
bool copy_tree(const std::string &from, const std::string &to, std::string *error);

// Whether `path` is a folder holding nothing.
bool folder_is_empty(const std::string &path);

// The whole content of a file; empty when it cannot be read (tests and
// displays only: no caller tells an empty file from a failure).
std::string read_file(const std::string &path);

}  // namespace kivts_shared

#endif
