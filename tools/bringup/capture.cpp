// SPDX-License-Identifier: Apache-2.0
// capture: the driver's state as a tree that --replay runs against, so a
// panel seen on a phone can be examined, and made a test fixture, on a laptop.
//
// The capture's folder may be in a place others write to (/tmp, a shared
// card): the tool makes it itself, under a hidden name that only this user
// may enter, fills it relative to its handle, and renames it into place once
// it is complete. An interrupted capture leaves nothing behind.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "shared/handles.h"
#include "shared/text.h"
#include "tools/bringup/bringup.h"
#include "tools/bringup/caller.h"
#include "tools/bringup/facts.h"
#include "tools/bringup/manifest.h"
#include "tools/bringup/policy.h"
#include "tools/cli/message.h"
#include "tools/cli/output.h"
#include "tools/cli/stop.h"
#include "tools/device/fields.h"

namespace tsctl {
namespace {

constexpr char kManifest[] = "manifest.json";
constexpr char kDriverTree[] = "sys/touchscreen";
}  // namespace

// The folder above DIR and DIR's own name: "a/b/" is "b" in "a".
bool split_place(const std::string &dir, capture_place *place, std::string *error) {
    std::string path = dir;
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const size_t slash = path.rfind('/');
    const std::string above = slash == std::string::npos ? "."
                              : slash == 0               ? "/"
                                                         : path.substr(0, slash);
    place->name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (place->name.empty() || place->name == "." || place->name == "..") {
        *error = "cannot make a capture named '" + kivts_shared::printable(dir) + "'";
        return false;
    }
    // The folder above is the caller's choice, reached as they named it.
    place->parent = kivts_shared::handle(open(above.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!place->parent.valid()) {
        *error = "cannot open " + kivts_shared::printable(above) + ": " + strerror(errno);
        return false;
    }
    return true;
}

// The hidden folder, mode 0700 until the capture is complete: nobody else
// may put anything in it, or swap what is in it.
bool make_building(capture_place *place, std::string *error) {
    for (int attempt = 0; attempt < 100; attempt++) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        char suffix[64];
        snprintf(suffix, sizeof(suffix), ".tsctl-%ld-%lx", static_cast<long>(getpid()),
                 static_cast<unsigned long>(now.tv_nsec) ^ static_cast<unsigned long>(attempt));
        const std::string name = "." + place->name + suffix;
        if (mkdirat(place->parent.fd(), name.c_str(), 0700) != 0) {
            if (errno == EEXIST) {
                continue;
            }
            *error = "cannot make the capture's folder beside " +
                     kivts_shared::printable(place->name) + ": " + strerror(errno);
            return false;
        }
        place->building = name;
        place->folder =
            kivts_shared::open_folder_at(place->parent.fd(), name, false, 0700, true, error);
        return place->folder.valid();
    }
    *error = "cannot make the capture's folder: every name tried is taken";
    return false;
}

namespace {

// Writes one file's image: its reply, an empty file in its mode where it
// could not be read, a folder where the driver has one. Never executable,
// setuid or setgid, whatever the driver's file was.
bool store(int tree, const std::string &name, const file_facts &facts, std::string *error) {
    if (facts.state == file_state::missing) {
        return true;
    }
    const size_t slash = name.rfind('/');
    kivts_shared::handle sub;
    int at = tree;
    if (slash != std::string::npos) {
        sub = kivts_shared::open_folders_at(tree, name.substr(0, slash), 0755, error);
        if (!sub.valid()) {
            return false;
        }
        at = sub.fd();
    }
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (facts.state == file_state::not_a_file) {
        return kivts_shared::open_folder_at(at, base, true, 0755, true, error).valid();
    }
    return kivts_shared::write_new_file_at(at, base, facts.reply, facts.mode, error);
}

manifest_file manifest_row(const node_row &row, const file_facts &facts) {
    manifest_file f;
    f.file = row.name();
    f.state = facts.state;
    f.mode = facts.mode;
    f.owner = facts.owner;
    f.group = facts.group;
    f.label = facts.label;
    f.size = facts.reply.size();
    // A file larger than one read keeps its start; the manifest says so.
    f.cut = facts.cut();
    f.whole_size = f.cut ? static_cast<uint64_t>(facts.size) : 0;
    if (facts.state == file_state::not_a_file) {
        f.kind = kind_text(facts.type);
    }
    if (facts.state == file_state::unreadable) {
        f.error = strerror(facts.read_error);
        f.error_number = facts.read_error;
    }
    return f;
}

}  // namespace

// What a failed or stopped capture made, removed: nothing is left.
void undo(capture_place *place) {
    place->folder = kivts_shared::handle();
    if (!place->building.empty()) {
        kivts_shared::remove_tree_at(place->parent.fd(), place->building);
    }
}

namespace {

// A stop asked for meanwhile ends the capture here: the hidden folder goes,
// and the process ends as the signal would have ended it.
void end_if_stopped(stop_signals *stop, capture_place *place) {
    if (stop->caught() == 0) {
        return;
    }
    undo(place);
    say("capture stopped by signal %d: nothing kept", stop->caught());
    _exit(stop->end(kExitFailed));
}

}  // namespace

capture_outcome capture_into(int folder, const std::string &root, loaded_module &m,
                             const stop_signals *stop, size_t counts[4], std::string *written,
                             std::string *error) {
    kivts_shared::handle tree = kivts_shared::open_folders_at(folder, kDriverTree, 0755, error);
    if (!tree.valid()) {
        return capture_outcome::failed;
    }
    const std::string from = root + "/sys/touchscreen/";
    std::vector<file_facts> found;
    bool identity_read = false;
    int identity = -1;
    for (size_t i = 0; i < kNodeCount; i++) {
        if (stop != nullptr && stop->caught() != 0) {
            return capture_outcome::stopped;
        }
        const node_row &row = kNodes[i];
        const file_facts facts =
            file_facts_of(from + row.name(), row, true, static_cast<size_t>(kRawTransferMax));
        counts[static_cast<int>(facts.state)]++;
        if (!store(tree.fd(), row.name(), facts, error)) {
            return capture_outcome::failed;
        }
        if (row.id == kivts::node_id::touchpanel_devices && facts.was_read &&
            facts.read_error == 0) {
            // Converted as the module's probe does.
            identity_read = true;
            identity = identity_of_reply(facts.reply);
        }
        if (facts.cut()) {
            say_warning("%s holds %lld bytes: the capture keeps its first %zu", row.name(),
                        static_cast<long long>(facts.size), facts.reply.size());
        }
        found.push_back(facts);
    }
    tree = kivts_shared::handle();
    const gesture_if *table = nullptr;
    const char *backend = backend_name(m, identity, &table);
    manifest taken;
    taken.tool = std::string("tsctl ") + KIVTS_VERSION;
    taken.identity_read = identity_read;
    taken.identity = identity;
    taken.backend = table != nullptr ? backend : "";
    // Who looked: a replay as root runs as this user, so that the kernel
    // refuses the same opens.
    taken.uid = geteuid();
    taken.gid = getegid();
    for (size_t i = 0; i < kNodeCount; i++) {
        taken.files.push_back(manifest_row(kNodes[i], found[i]));
    }
    // On a device, what doctor judges by: the service that loads the module,
    // when it runs, and the kernel's policy, when this process may read it.
    if (root.empty()) {
        caller service;
        std::string why;
        if (find_service(kServiceName, &service, &why)) {
            taken.service_known = true;
            taken.service = {service.name, service.uid, service.gid, service.groups,
                             service.context};
        } else {
            say_warning("%s; the capture records no service for doctor to judge as", why.c_str());
        }
        std::string bytes;
        if (!read_policy_file(AT_FDCWD, kLoadedPolicy, false, &bytes, &why)) {
            say_warning("%s; the capture holds no policy for doctor to judge by", why.c_str());
        } else if (!kivts_shared::write_new_file_at(folder, kCapturedPolicy, bytes, 0644, error)) {
            return capture_outcome::failed;
        } else {
            taken.policy = true;
        }
    }
    *written = manifest_text(taken);
    if (!kivts_shared::write_new_file_at(folder, kManifest, *written, 0644, error)) {
        return capture_outcome::failed;
    }
    return capture_outcome::done;
}

int run_capture(const options &opt, const run_plan &p, const std::string &root, loaded_module &m) {
    // First, before anything is made: a stop now leaves nothing.
    stop_signals stop(true);
    const std::string shown_dir = kivts_shared::printable(p.capture_dir);
    capture_place place;
    std::string error;
    if (!split_place(p.capture_dir, &place, &error)) {
        say("%s", error.c_str());
        return kExitOutput;
    }
    struct stat st;
    if (fstatat(place.parent.fd(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        say("cannot capture into %s: it exists (capture makes its folder itself)",
            shown_dir.c_str());
        return kExitOutput;
    }
    if (!make_building(&place, &error)) {
        say("%s", error.c_str());
        undo(&place);
        return kExitOutput;
    }
    // A read the driver never answers ends the process: the hidden folder
    // goes first, and nothing is kept.
    const timeout_undo at_timeout([](void *at) { undo(static_cast<capture_place *>(at)); }, &place);
    size_t counts[4] = {};
    std::string written;
    const capture_outcome got =
        capture_into(place.folder.fd(), root, m, &stop, counts, &written, &error);
    end_if_stopped(&stop, &place);
    if (got != capture_outcome::done) {
        say("%s; nothing kept", error.c_str());
        undo(&place);
        return kExitOutput;
    }
    end_if_stopped(&stop, &place);
    if (fchmod(place.folder.fd(), 0755) != 0) {
        say("cannot set the mode of the capture: %s; nothing kept", strerror(errno));
        undo(&place);
        return kExitOutput;
    }
    end_if_stopped(&stop, &place);
    // Complete: in place under its own name, which must still be free.
    if (!kivts_shared::rename_new_at(place.parent.fd(), place.building, place.name, &error)) {
        const bool taken = errno == EEXIST || errno == ENOTEMPTY;
        say("cannot capture into %s: %s; nothing kept", shown_dir.c_str(),
            taken ? "it appeared meanwhile" : error.c_str());
        undo(&place);
        return kExitOutput;
    }
    place.building.clear();
    const size_t present = counts[static_cast<int>(file_state::present)];
    // A capture that read nothing is kept, for its manifest, but fails.
    const int status = present == 0 ? kExitFailed : kExitOk;
    if (present == 0) {
        say("capture read no attribute file: each is missing or this process may "
            "not read it%s",
            geteuid() != 0 ? " (on a phone, run adb root first)" : "");
    }
    if (opt.json) {
        fputs(written.c_str(), stdout);
        return status;
    }
    printf(
        "captured %zu of %zu attribute files into %s (%zu missing, %zu unreadable, %zu not a "
        "file); manifest %s/%s\n",
        counts[static_cast<int>(file_state::present)], kNodeCount, shown_dir.c_str(),
        counts[static_cast<int>(file_state::missing)],
        counts[static_cast<int>(file_state::unreadable)],
        counts[static_cast<int>(file_state::not_a_file)], shown_dir.c_str(), kManifest);
    return status;
}

}  // namespace tsctl
