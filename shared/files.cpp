// SPDX-License-Identifier: Apache-2.0
#include "shared/files.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace kivts_shared {

namespace fs = std::filesystem;

namespace {

bool failed(const std::string &what, const std::string &path, const std::error_code &ec,
            std::string *error) {
    if (error != nullptr) {
        *error = what + " " + path + ": " + ec.message();
    }
    return false;
}

}  // namespace

bool make_parents(const std::string &path, std::string *error) {
    const fs::path parent = fs::path(path).parent_path();
    std::error_code ec;
    if (parent.empty() || fs::create_directories(parent, ec) || !ec) {
        return true;
    }
    return failed("cannot make", parent.string(), ec, error);
}

bool remove_tree(const std::string &root, std::string *error) {
    std::error_code ec;
    fs::remove_all(root, ec);
    return !ec || failed("cannot remove", root, ec, error);
}

bool write_file(const std::string &path, const std::string &content, std::string *error) {
    if (!make_parents(path, error)) {
        return false;
    }
    FILE *f = fopen(path.c_str(), "wb");
    bool ok = f != nullptr && fwrite(content.data(), 1, content.size(), f) == content.size();
    if (f != nullptr) {
        ok = fclose(f) == 0 && ok;
    }
    if (!ok) {
        *error = "cannot write " + path + ": " + strerror(errno);
    }
    return ok;
}

bool copy_tree(const std::string &from, const std::string &to, std::string *error) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(from, ec);
    if (ec) {
        return failed("cannot read", from, ec, error);
    }
    const mode_t mode = static_cast<mode_t>(status.permissions() & fs::perms::mask);
    if (fs::is_regular_file(status)) {
        // What this process may not read is copied empty, in its mode.
        std::string content;
        if (access(from.c_str(), R_OK) == 0 || errno != EACCES) {
            std::ifstream in(from, std::ios::binary);
            std::ostringstream out;
            out << in.rdbuf();
            if (!in.good() && !in.eof()) {
                *error = "cannot read " + from;
                return false;
            }
            content = out.str();
        }
        if (!write_file(to, content, error)) {
            return false;
        }
        return chmod(to.c_str(), mode) == 0 ||
               failed("cannot set the mode of", to, std::error_code(errno, std::generic_category()),
                      error);
    }
    if (fs::is_fifo(status)) {
        return mkfifo(to.c_str(), mode) == 0 ||
               failed("cannot make", to, std::error_code(errno, std::generic_category()), error);
    }
    if (fs::is_symlink(status)) {
        // Only the links that stand for a kernel fault: a link elsewhere
        // would let a tree someone sent reach this host's files.
        const fs::path target = fs::read_symlink(from, ec);
        if (!ec && (target == "/dev/full" || target == "/proc/self/mem")) {
            fs::create_symlink(target, to, ec);
            return !ec || failed("cannot make", to, ec, error);
        }
        return true;
    }
    if (!fs::is_directory(status)) {
        return true;  // devices and other links are left out
    }
    fs::create_directory(to, ec);
    if (ec) {
        return failed("cannot make", to, ec, error);
    }
    for (const fs::directory_entry &e : fs::directory_iterator(from, ec)) {
        const std::string name = e.path().filename().string();
        if (!copy_tree(from + "/" + name, to + "/" + name, error)) {
            return false;
        }
    }
    return !ec || failed("cannot read", from, ec, error);
}

bool folder_is_empty(const std::string &path) {
    std::error_code ec;
    return fs::is_directory(path, ec) && fs::is_empty(path, ec) && !ec;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace kivts_shared
