// SPDX-License-Identifier: Apache-2.0
#include "tools/cli/folder.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace tsctl {

folder_handle &folder_handle::operator=(folder_handle &&o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

folder_handle::~folder_handle() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A link opened with O_DIRECTORY|O_NOFOLLOW fails with ENOTDIR: said as
// ELOOP, a link not followed, when it is one.
folder_handle said_as_link(int fd, int dir, const char *name) {
    struct stat st;
    if (fd < 0 && errno == ENOTDIR && fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode)) {
        errno = ELOOP;
    }
    return folder_handle(fd);
}

}  // namespace

bool is_plain_name(const std::string &name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

folder_handle open_folder(const std::string &path) {
    return said_as_link(open(path.c_str(), kFolderFlags), AT_FDCWD, path.c_str());
}

folder_handle open_folder_at(const folder_handle &parent, const std::string &name) {
    if (!is_plain_name(name)) {
        errno = EINVAL;
        return folder_handle();
    }
    return said_as_link(openat(parent.fd(), name.c_str(), kFolderFlags), parent.fd(), name.c_str());
}

folder_handle make_folder(const std::string &path) {
    if (mkdir(path.c_str(), 0755) != 0) {
        return folder_handle();
    }
    return open_folder(path);
}

folder_handle make_folder_at(const folder_handle &parent, const std::string &name) {
    if (!is_plain_name(name)) {
        errno = EINVAL;
        return folder_handle();
    }
    if (mkdirat(parent.fd(), name.c_str(), 0755) != 0) {
        return folder_handle();
    }
    return open_folder_at(parent, name);
}

bool look_at(const folder_handle &folder, const std::string &name, struct stat *st) {
    return fstatat(folder.fd(), name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

read_outcome read_at(const folder_handle &folder, const std::string &name, size_t max,
                     std::string *content, struct stat *st_out) {
    content->clear();
    struct stat st;
    if (!is_plain_name(name)) {
        errno = EINVAL;
        return read_outcome::failed;
    }
    if (!look_at(folder, name, &st)) {
        return errno == ENOENT ? read_outcome::missing : read_outcome::failed;
    }
    if (st_out != nullptr) {
        *st_out = st;
    }
    if (!S_ISREG(st.st_mode)) {
        return read_outcome::not_a_file;
    }
    const int fd =
        openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == ELOOP ? read_outcome::not_a_file : read_outcome::failed;
    }
    // Swapped meanwhile: what was opened is looked at, not the name.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return read_outcome::not_a_file;
    }
    if (st_out != nullptr) {
        *st_out = st;
    }
    if (static_cast<unsigned long long>(st.st_size) > max) {
        close(fd);
        return read_outcome::too_large;
    }
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0) {
        content->append(buf, static_cast<size_t>(n));
        if (content->size() > max) {
            close(fd);
            return read_outcome::too_large;
        }
    }
    const int saved = errno;
    close(fd);
    errno = saved;
    return n < 0 ? read_outcome::failed : read_outcome::read;
}

bool create_at(const folder_handle &folder, const std::string &name, const std::string &content) {
    if (!is_plain_name(name)) {
        errno = EINVAL;
        return false;
    }
    const int fd = openat(folder.fd(), name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int saved = n < 0 ? errno : ENOSPC;
            close(fd);
            unlinkat(folder.fd(), name.c_str(), 0);
            errno = saved;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0) {
        const int saved = errno;
        unlinkat(folder.fd(), name.c_str(), 0);
        errno = saved;
        return false;
    }
    return true;
}

}  // namespace tsctl
