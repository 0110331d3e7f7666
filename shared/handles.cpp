// SPDX-License-Identifier: Apache-2.0
#include "shared/handles.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace kivts_shared {
namespace {

bool fail(std::string *error, const std::string &what, const std::string &name, int err) {
    if (error != nullptr) {
        *error = what + " " + name + ": " + strerror(err);
    }
    errno = err;  // the cause, for the caller to tell
    return false;
}

// Writes all of `content` to `fd`: 0, or the errno of the write that
// failed (ENOSPC for one that wrote nothing).
int write_all(int fd, const std::string &content) {
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : ENOSPC;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A link opened with O_DIRECTORY|O_NOFOLLOW fails with ENOTDIR: said as
// ELOOP, a link not followed, when it is one.
void say_link_as_loop(int fd, int dir, const char *name) {
    struct stat st;
    if (fd < 0 && errno == ENOTDIR && fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode)) {
        errno = ELOOP;
    }
}

}  // namespace

bool is_plain_name(const std::string &name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

handle open_folder(const std::string &path, std::string *error) {
    handle h(open(path.c_str(), kFolderFlags));
    say_link_as_loop(h.fd(), AT_FDCWD, path.c_str());
    if (!h.valid()) {
        const int err = errno;
        fail(error, "cannot open the folder", path, err);
        if (err == ELOOP && error != nullptr) {
            *error = path + " is a link, not a folder";
        }
    }
    return h;
}

handle &handle::operator=(handle &&o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = o.release();
    }
    return *this;
}

handle::~handle() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

int handle::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

handle open_folder_at(int dir, const std::string &name, bool make, mode_t mode, bool mine,
                      std::string *error) {
    if (!is_plain_name(name)) {
        fail(error, "cannot use the name", "'" + name + "'", EINVAL);
        return handle();
    }
    if (make && mkdirat(dir, name.c_str(), mode & 0777) != 0 && errno != EEXIST) {
        fail(error, "cannot make", name, errno);
        return handle();
    }
    handle h(openat(dir, name.c_str(), kFolderFlags));
    say_link_as_loop(h.fd(), dir, name.c_str());
    if (!h.valid()) {
        const int err = errno;
        fail(error, "cannot open the folder", name, err);
        if (err == ELOOP && error != nullptr) {
            *error = name + " is a link, not a folder";
        }
        return handle();
    }
    struct stat st;
    if (fstat(h.fd(), &st) != 0) {
        fail(error, "cannot look at", name, errno);
        return handle();
    }
    if (mine && st.st_uid != geteuid()) {
        if (error != nullptr) {
            *error = name + " belongs to uid " + std::to_string(st.st_uid) + ", not to this user";
        }
        return handle();
    }
    return h;
}

handle open_folders_at(int dir, const std::string &path, mode_t mode, std::string *error) {
    handle current;
    int at = dir;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        handle next = open_folder_at(at, path.substr(start, end - start), true, mode, true, error);
        if (!next.valid()) {
            return handle();
        }
        current = std::move(next);
        at = current.fd();
        start = end + 1;
    }
    return current;
}

bool write_new_file_at(int dir, const std::string &name, const std::string &content, mode_t mode,
                       std::string *error) {
    const mode_t made = mode & kMadeModeMask;
    handle f(openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    made | S_IRUSR | S_IWUSR));
    if (!f.valid()) {
        return fail(error, "cannot make", name, errno);
    }
    if (const int err = write_all(f.fd(), content); err != 0) {
        return fail(error, "cannot write", name, err);
    }
    // The mode as asked, whatever the umask took away.
    if (fchmod(f.fd(), made) != 0) {
        return fail(error, "cannot set the mode of", name, errno);
    }
    const int fd = f.release();
    return close(fd) == 0 || fail(error, "cannot write", name, errno);
}

bool replace_file_at(int dir, const std::string &name, const std::string &content,
                     std::string *error) {
    auto refuse = [&](const std::string &why, int err) {
        if (error != nullptr) {
            *error = why;
        }
        errno = err;
        return false;
    };
    if (!is_plain_name(name)) {
        return refuse("'" + name + "' names no file in a folder", EINVAL);
    }
    // What a rename would replace: a file, or a link leading to one or to
    // nothing. Anything else is a thing of its own, left where it is.
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
        struct stat target;
        const bool link = S_ISLNK(st.st_mode);
        if (!link || (fstatat(dir, name.c_str(), &target, 0) == 0 && !S_ISREG(target.st_mode))) {
            const mode_t kind = link ? target.st_mode : st.st_mode;
            return refuse(std::string(link ? "a link to " : "") + file_kind(kind) +
                              " is there: only a file or a link to one is replaced",
                          S_ISDIR(kind) ? EISDIR : EEXIST);
        }
    }
    // The temporary's name: hidden, beside the file, new (O_EXCL).
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::string temp;
    handle f;
    for (unsigned attempt = 0; attempt < 16 && !f.valid(); attempt++) {
        char tail[48];
        snprintf(tail, sizeof(tail), ".%ld.%lx%x", static_cast<long>(getpid()),
                 static_cast<unsigned long>(now.tv_nsec), attempt);
        temp = "." + name.substr(0, 160) + tail;
        f = handle(openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0644 & kMadeModeMask));
        if (!f.valid() && errno != EEXIST) {
            break;
        }
    }
    if (!f.valid()) {
        const int err = errno;
        return refuse(std::string("cannot make a new file beside it: ") + strerror(err), err);
    }
    int err = write_all(f.fd(), content);
    const int fd = f.release();
    if (close(fd) != 0 && err == 0) {
        err = errno;
    }
    const char *step = "cannot write it: ";
    if (err == 0 && renameat(dir, temp.c_str(), dir, name.c_str()) != 0) {
        err = errno;
        step = "cannot put it in place: ";
    }
    if (err != 0) {
        unlinkat(dir, temp.c_str(), 0);
        return refuse(step + std::string(strerror(err)), err);
    }
    return true;
}

bool replace_file(const std::string &path, const std::string &content, std::string *error) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        if (error != nullptr) {
            *error = "names a folder, not a file";
        }
        errno = EISDIR;
        return false;
    }
    // The folder as typed: only the file's own name is never followed.
    const handle dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) {
        const int err = errno;
        if (error != nullptr) {
            *error = "cannot open its folder " + folder + ": " + strerror(err);
        }
        errno = err;
        return false;
    }
    return replace_file_at(dir.fd(), name, content, error);
}

bool remove_tree_at(int dir, const std::string &name, std::string *error) {
    if (unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT) {
        return true;
    }
    if (errno != EISDIR && errno != EPERM) {
        return fail(error, "cannot remove", name, errno);
    }
    handle folder(openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) {
        return fail(error, "cannot remove", name, errno);
    }
    DIR *d = fdopendir(dup(folder.fd()));
    if (d == nullptr) {
        return fail(error, "cannot read", name, errno);
    }
    std::vector<std::string> names;
    while (const dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
            names.emplace_back(e->d_name);
        }
    }
    closedir(d);
    for (const std::string &inner : names) {
        if (!remove_tree_at(folder.fd(), inner, error)) {
            return false;
        }
    }
    return unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT ||
           fail(error, "cannot remove", name, errno);
}

bool rename_new_at(int dir, const std::string &from, const std::string &to, std::string *error) {
#ifdef SYS_renameat2
    if (syscall(SYS_renameat2, dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != ENOSYS && errno != EINVAL) {
        return fail(error, "cannot rename " + from + " to", to, errno);
    }
#endif
    // A kernel or filesystem without the flag: a rename replaces a link or
    // an empty folder, never follows one, so what is there is checked first.
    struct stat st;
    if (fstatat(dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return fail(error, "cannot rename " + from + " to", to, EEXIST);
    }
    return renameat(dir, from.c_str(), dir, to.c_str()) == 0 ||
           fail(error, "cannot rename " + from + " to", to, errno);
}

namespace {

// A regular file opened for reading without waiting; false with why not.
// O_NONBLOCK: a FIFO opens at once, and is refused.
bool open_regular_at(int dir, const std::string &name, bool no_link, handle *f, struct stat *st,
                     std::string *error) {
    *f = handle(openat(dir, name.c_str(),
                       O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (no_link ? O_NOFOLLOW : 0)));
    if (!f->valid()) {
        *error = errno == ELOOP && no_link ? "a link (never followed)" : strerror(errno);
        return false;
    }
    if (fstat(f->fd(), st) != 0) {
        *error = strerror(errno);
        return false;
    }
    if (!S_ISREG(st->st_mode)) {
        *error = file_kind(st->st_mode) + ", not a regular file";
        return false;
    }
    return true;
}

}  // namespace

bool private_place(const std::string &path, std::string *resolved, std::string *error) {
    char *real = realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        resolved->clear();
        *error = strerror(errno);
        return false;
    }
    *resolved = real;
    free(real);
    // Each folder from the top: "/", "/tmp", "/tmp/a" ...
    std::vector<std::string> folders = {"/"};
    for (size_t at = resolved->find('/', 1);; at = resolved->find('/', at + 1)) {
        if (at == std::string::npos) {
            if (resolved->size() > 1) {
                folders.push_back(*resolved);
            }
            break;
        }
        folders.push_back(resolved->substr(0, at));
    }
    for (const std::string &folder : folders) {
        struct stat st;
        if (lstat(folder.c_str(), &st) != 0) {
            *error = "cannot look at " + folder + ": " + strerror(errno);
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            *error = folder + " is " + file_kind(st.st_mode) + ", not a folder";
            return false;
        }
        if (st.st_uid != 0 && st.st_uid != geteuid()) {
            *error = folder + " belongs to uid " + std::to_string(st.st_uid);
            return false;
        }
        const bool others_write =
            (st.st_mode & S_IWOTH) != 0 || ((st.st_mode & S_IWGRP) != 0 && st.st_gid != 0);
        if (others_write && (st.st_mode & S_ISVTX) == 0) {
            *error = folder + " may be changed by other users (writable, not sticky)";
            return false;
        }
    }
    return true;
}

std::string file_kind(mode_t mode) {
    return S_ISLNK(mode)                    ? "a link"
           : S_ISFIFO(mode)                 ? "a FIFO"
           : S_ISDIR(mode)                  ? "a folder"
           : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
           : S_ISSOCK(mode)                 ? "a socket"
           : S_ISREG(mode)                  ? "a file"
                                            : "a special file";
}

bool read_start_at(int dir, const std::string &name, size_t max, bool no_link, std::string *content,
                   std::string *error) {
    handle f;
    struct stat st;
    if (!open_regular_at(dir, name, no_link, &f, &st, error)) {
        return false;
    }
    content->assign(max, '\0');
    ssize_t n;
    while ((n = read(f.fd(), content->data(), max)) < 0 && errno == EINTR) {
    }
    if (n < 0) {
        *error = strerror(errno);
        return false;
    }
    content->resize(static_cast<size_t>(n));
    return true;
}

bool read_prefix_at(int dir, const std::string &name, size_t max, bool no_link,
                    std::string *content, std::string *error) {
    handle f;
    struct stat st;
    errno = 0;  // an open that fails sets it; a file of another kind leaves it 0
    if (!open_regular_at(dir, name, no_link, &f, &st, error)) {
        if (errno != ENOENT) {
            errno = EIO;
        }
        return false;
    }
    content->clear();
    char buf[16384];
    while (content->size() < max) {
        const ssize_t n = read(f.fd(), buf, std::min(sizeof(buf), max - content->size()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            *error = strerror(errno);
            return false;
        }
        if (n == 0) {
            break;
        }
        content->append(buf, static_cast<size_t>(n));
    }
    return true;
}

bool read_bounded_at(int dir, const std::string &name, size_t max, bool no_link,
                     std::string *content, std::string *error) {
    return read_whole_at(dir, name, max, no_link, content, nullptr, error) == read_outcome::read;
}

read_outcome read_whole_at(int dir, const std::string &name, size_t max, bool no_link,
                           std::string *content, struct stat *st_out, std::string *error) {
    std::string why;
    auto failed = [&](read_outcome outcome, const std::string &said, int err) {
        if (error != nullptr) {
            *error = said;
        }
        errno = err;
        return outcome;
    };
    content->clear();
    struct stat st;
    // Looked at first: what is no regular file is not even opened (an open
    // of a device may do something of its own).
    if (fstatat(dir, name.c_str(), &st, no_link ? AT_SYMLINK_NOFOLLOW : 0) != 0) {
        const int err = errno;
        return failed(err == ENOENT ? read_outcome::missing : read_outcome::failed, strerror(err),
                      err);
    }
    if (st_out != nullptr) {
        *st_out = st;
    }
    if (S_ISLNK(st.st_mode)) {
        return failed(read_outcome::not_a_file, "a link (never followed)", ELOOP);
    }
    if (!S_ISREG(st.st_mode)) {
        return failed(read_outcome::not_a_file, file_kind(st.st_mode) + ", not a regular file",
                      EINVAL);
    }
    handle f;
    if (!open_regular_at(dir, name, no_link, &f, &st, &why)) {
        // Swapped meanwhile: what was opened (or not) says why.
        const int err = errno;
        if (st_out != nullptr) {
            *st_out = st;
        }
        return failed(f.valid() || err == ELOOP ? read_outcome::not_a_file
                      : err == ENOENT           ? read_outcome::missing
                                                : read_outcome::failed,
                      why, f.valid() ? EINVAL : err);
    }
    if (st_out != nullptr) {
        *st_out = st;
    }
    if (static_cast<unsigned long long>(st.st_size) > max) {
        return failed(
            read_outcome::too_large,
            std::to_string(st.st_size) + " bytes, more than the " + std::to_string(max) + " read",
            EFBIG);
    }
    // A file that grows while it is read is cut at the bound, and refused.
    std::vector<char> buf(65536);
    for (;;) {
        const ssize_t n = read(f.fd(), buf.data(), buf.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int err = errno;
            return failed(read_outcome::failed, strerror(err), err);
        }
        if (n == 0) {
            return read_outcome::read;
        }
        if (content->size() + static_cast<size_t>(n) > max) {
            return failed(read_outcome::too_large,
                          "more than the " + std::to_string(max) + " bytes read", EFBIG);
        }
        content->append(buf.data(), static_cast<size_t>(n));
    }
}

}  // namespace kivts_shared
