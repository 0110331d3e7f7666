// Folder helpers for the tests, the tool and its simulated driver trees.
#ifndef KIVTS_SUPPORT_FILES_H
#define KIVTS_SUPPORT_FILES_H

#include <string>

namespace kivts_support {

// Makes every missing folder above `path` (not `path` itself).
void make_parents(const std::string &path);

// Removes `root` and everything below it, following no link.
void remove_tree(const std::string &root);

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::string &path);

}  // namespace kivts_support

#endif
