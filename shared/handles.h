// SPDX-License-Identifier: Apache-2.0
// Files made and read where someone else may be changing the folders: each
// name is taken relative to a folder's handle, one name at a time, never
// through a link, and nothing made is executable, setuid or setgid.
#ifndef KIVTS_SHARED_HANDLES_H
#define KIVTS_SHARED_HANDLES_H

#include <stddef.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace kivts_shared {

// An open file descriptor, closed with its owner.
class handle {
  public:
    handle() = default;
    explicit handle(int fd) : fd_(fd) {}
    handle(handle &&o) noexcept : fd_(o.release()) {}
    handle &operator=(handle &&o) noexcept;
    handle(const handle &) = delete;
    handle &operator=(const handle &) = delete;
    ~handle();
    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();

  private:
    int fd_ = -1;
};

// The modes this code gives what it makes: the permission bits asked for,
// less every execute, setuid, setgid and sticky bit.
constexpr mode_t kMadeModeMask = 0666;

// A name from a folder anyone may have written, as one path part: no
// slash, not "." or "..", not empty.
bool is_plain_name(const std::string &name);

// The folder `path` as typed, its last part not a link. Not valid, with
// errno (ELOOP for a link) and `error` (if given) saying why, otherwise.
handle open_folder(const std::string &path, std::string *error = nullptr);

// The folder `name` (one name, no slash) below `dir`, opened; with `make`,
// made first with `mode` if it is not there. Fails on a link (errno ELOOP),
// on what is not a folder, and (`mine`) on a folder this process's user
// does not own.
handle open_folder_at(int dir, const std::string &name, bool make = false, mode_t mode = 0,
                      bool mine = false, std::string *error = nullptr);

// The folders of `path` ("sys/touchscreen/guest") below `dir`, each made as
// open_folder_at makes it; the last one's handle.
handle open_folders_at(int dir, const std::string &path, mode_t mode, std::string *error);

// A new file `name` below `dir` holding `content`, in `mode` & kMadeModeMask
// whatever the umask: refused when the name is taken (by a file or a link).
bool write_new_file_at(int dir, const std::string &name, const std::string &content, mode_t mode,
                       std::string *error);

// Writes `content` as the file `name` below `dir`, replacing what the name
// holds without writing through it: made under a new temporary name beside
// it (O_EXCL|O_NOFOLLOW, mode 0644 less the umask, never executable or
// set-id), then renamed over `name`, so a file there (a setuid one too) or
// a link is replaced, never written through or followed. A FIFO, a folder,
// a device or a link to one of those at the name is refused (EEXIST, or
// EISDIR for a folder), since a rename would swap out the thing itself. On
// failure the temporary is removed and the name left as it was.
bool replace_file_at(int dir, const std::string &name, const std::string &content,
                     std::string *error);

// replace_file_at for a path as typed: its folder (links in it followed, as
// any path you type) opened first, then the file replaced below it.
bool replace_file(const std::string &path, const std::string &content, std::string *error);

// Removes `name` below `dir` and, for a folder, everything in it, following
// no link; a missing name is no failure.
bool remove_tree_at(int dir, const std::string &name, std::string *error = nullptr);

// Renames `from` to `to`, both below `dir`, refusing to replace what `to`
// names (a file, a folder or a link), where the kernel can tell. Every
// failure of these leaves errno as its cause.
bool rename_new_at(int dir, const std::string &from, const std::string &to, std::string *error);

// A file from elsewhere, read whole within `max` bytes: only a regular file
// (a FIFO or a device is never opened for a read that could wait, nor read
// without end), and with `no_link` not through a link. `dir` may be
// AT_FDCWD for a path. False, with `error` saying why, otherwise.
bool read_bounded_at(int dir, const std::string &name, size_t max, bool no_link,
                     std::string *content, std::string *error);

enum class read_outcome { read, missing, not_a_file, too_large, failed };

// read_bounded_at with its outcomes told apart: `name` missing, no regular
// file (a link, with `no_link`), larger than `max`, or a failure (errno
// says which). `st` (may be null) gets the status of what was looked at,
// a file of another kind's too. `error` (may be null) says why as
// read_bounded_at says it.
read_outcome read_whole_at(int dir, const std::string &name, size_t max, bool no_link,
                           std::string *content, struct stat *st, std::string *error = nullptr);

// At most `max` bytes of a regular file, one read (an attribute's reply),
// opened as read_bounded_at opens it.
bool read_start_at(int dir, const std::string &name, size_t max, bool no_link, std::string *content,
                   std::string *error);

// Whether what this process makes in the folder `path` stays as it was
// made: from / down to the folder (its links resolved, the result in
// `resolved`), every folder belongs to root or to this user, and none that
// others may write to lets them rename or remove what is not theirs (it is
// sticky, as /tmp is). False, with `error` naming the first folder that
// fails, or saying why `path` cannot be resolved (and `resolved` empty).
bool private_place(const std::string &path, std::string *resolved, std::string *error);

// The start of a regular file, opened as read_bounded_at opens it and read
// to its end or to `max` bytes, whichever is first: what lies past `max` is
// left unread. On failure errno is ENOENT where the name is missing.
bool read_prefix_at(int dir, const std::string &name, size_t max, bool no_link,
                    std::string *content, std::string *error);

// "a link", "a FIFO", "a folder", "a device", "a socket", "a file", for a
// file's st_mode.
std::string file_kind(mode_t mode);

}  // namespace kivts_shared

#endif
