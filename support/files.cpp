// SPDX-License-Identifier: Apache-2.0
#include "support/files.h"

#include <dirent.h>
#include <errno.h>
#include <ftw.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace kivts_support {

namespace {

int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    return remove(path);
}

}  // namespace

void make_parents(const std::string &path) {
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        mkdir(path.substr(0, pos).c_str(), 0755);
    }
}

void remove_tree(const std::string &root) {
    nftw(root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

bool write_file(const std::string &path, const std::string &content, std::string *error) {
    make_parents(path);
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
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) {
        *error = "cannot read " + from + ": " + strerror(errno);
        return false;
    }
    if (S_ISREG(st.st_mode)) {
        // What this process may not read is copied empty, in its mode.
        if (access(from.c_str(), R_OK) != 0 && errno == EACCES) {
            return write_file(to, "", error) && chmod(to.c_str(), st.st_mode & 07777) == 0;
        }
        std::ifstream in(from, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        if (!in.good() && !in.eof()) {
            *error = "cannot read " + from;
            return false;
        }
        return write_file(to, content.str(), error) && chmod(to.c_str(), st.st_mode & 07777) == 0;
    }
    if (!S_ISDIR(st.st_mode)) {
        return true;
    }
    if (mkdir(to.c_str(), 0755) != 0 && errno != EEXIST) {
        *error = "cannot make " + to + ": " + strerror(errno);
        return false;
    }
    DIR *dir = opendir(from.c_str());
    if (dir == nullptr) {
        *error = "cannot read " + from + ": " + strerror(errno);
        return false;
    }
    bool ok = true;
    while (const struct dirent *e = readdir(dir)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
            ok = ok && copy_tree(from + "/" + e->d_name, to + "/" + e->d_name, error);
        }
    }
    closedir(dir);
    return ok;
}

bool folder_is_empty(const std::string &path) {
    DIR *dir = opendir(path.c_str());
    if (dir == nullptr) {
        return false;
    }
    bool empty = true;
    while (const struct dirent *e = readdir(dir)) {
        empty = empty && (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0);
    }
    closedir(dir);
    return empty;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace kivts_support
