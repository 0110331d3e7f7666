// SPDX-License-Identifier: Apache-2.0
#include "tools/bringup/facts.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <vector>

#include "shared/text.h"
#include "tools/device/fields.h"

namespace tsctl {

namespace {

// With the module's own access, by the effective ids. Bionic's faccessat
// refuses every flag (EINVAL); there the tool's real and effective ids are
// the same, so none is needed.
#ifdef __ANDROID__
constexpr int kAccessFlags = 0;
#else
constexpr int kAccessFlags = AT_EACCESS;
#endif

}  // namespace

file_facts file_facts_of(const std::string &path, const node_row &row, bool read, size_t read_max) {
    file_facts facts;
    // Links are followed, as the module's opens follow them.
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        facts.stat_error = errno == ENOENT ? 0 : errno;
        return facts;
    }
    facts.mode = st.st_mode & 07777;
    facts.owner = st.st_uid;
    facts.group = st.st_gid;
    facts.size = st.st_size;
    char label[256];
    ssize_t n = getxattr(path.c_str(), "security.selinux", label, sizeof(label) - 1);
    if (n > 0) {
        facts.label.assign(label, static_cast<size_t>(n));
        while (!facts.label.empty() && facts.label.back() == '\0') {
            facts.label.pop_back();
        }
    }
    facts.type = st.st_mode & S_IFMT;
    if (!S_ISREG(st.st_mode)) {
        facts.state = file_state::not_a_file;
        return facts;
    }
    facts.state = file_state::present;
    facts.may_open = faccessat(AT_FDCWD, path.c_str(), access_mode(row), kAccessFlags) == 0;
    facts.open_error = facts.may_open ? 0 : errno;
    facts.access_ok = facts.may_open;
    // The driver's folder is sysfs, which refuses an open for writing of an
    // attribute without any write bit, and one for reading without any read
    // bit, to every caller: faccessat's yes for root does not say that.
    const int need = access_mode(row);
    facts.no_bit = (need & W_OK) != 0 && (st.st_mode & 0222) == 0   ? "write"
                   : (need & R_OK) != 0 && (st.st_mode & 0444) == 0 ? "read"
                                                                    : nullptr;
    if (facts.no_bit != nullptr) {
        facts.may_open = false;
        facts.open_error = EACCES;
    }
    if (!read) {
        return facts;
    }
    // Never opened for writing: this looks, it switches nothing. A driver's
    // show may block: the read is timed as a field call is.
    const timed_call timed(row.name(), "its read blocks");
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        facts.read_error = errno;
        facts.state = file_state::unreadable;
        return facts;
    }
    std::vector<char> buf(read_max);
    facts.cut_at = read_max;
    ssize_t got = ::read(fd, buf.data(), buf.size());
    facts.read_error = got < 0 ? errno : 0;
    close(fd);
    if (got < 0) {
        facts.state = file_state::unreadable;
        return facts;
    }
    facts.was_read = true;
    facts.reply.assign(buf.data(), static_cast<size_t>(got));
    return facts;
}

const char *kind_text(mode_t type) {
    return S_ISDIR(type) ? "directory" : S_ISFIFO(type) ? "fifo" : "other";
}

const char *state_text(file_state state) {
    switch (state) {
        case file_state::present:
            return "present";
        case file_state::missing:
            return "missing";
        case file_state::not_a_file:
            return "not a file";
        case file_state::unreadable:
            return "unreadable";
    }
    return "?";
}

std::string mode_text(mode_t mode) {
    char text[8];
    snprintf(text, sizeof(text), "%04o", static_cast<unsigned>(mode));
    return text;
}

void json_file_facts(const file_facts &facts, json *object) {
    (*object)["mode"] = mode_text(facts.mode);
    (*object)["owner"] = static_cast<unsigned>(facts.owner);
    (*object)["group"] = static_cast<unsigned>(facts.group);
    (*object)["label"] =
        facts.label.empty() ? json(nullptr) : json(kivts_shared::printable(facts.label));
}

}  // namespace tsctl
