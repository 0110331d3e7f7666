// SPDX-License-Identifier: Apache-2.0
// capture: the driver's state as a tree that --replay runs against, so a
// panel seen on a phone can be examined, and made a test fixture, on a laptop.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "shared/files.h"
#include "tools/bringup/bringup.h"
#include "tools/bringup/facts.h"
#include "tools/cli/message.h"
#include "tools/cli/output.h"

namespace tsctl {
namespace {

constexpr char kManifest[] = "manifest.json";

// Writes one file's image: its reply, an empty file in its mode where it
// could not be read, a folder where the driver has one.
bool store(const std::string &path, const file_facts &facts, std::string *error) {
    if (facts.state == file_state::missing) {
        return true;
    }
    if (facts.state == file_state::not_a_file) {
        if (!kivts_shared::make_parents(path, error)) {
            return false;
        }
        if (mkdir(path.c_str(), 0755) != 0) {
            *error = "cannot make " + path + ": " + strerror(errno);
            return false;
        }
        return true;
    }
    if (!kivts_shared::write_file(path, facts.reply, error)) {
        return false;
    }
    if (chmod(path.c_str(), facts.mode) != 0) {
        *error = "cannot set the mode of " + path + ": " + strerror(errno);
        return false;
    }
    return true;
}

void manifest_row(const node_row &row, const file_facts &facts, json_writer *j) {
    j->open().field("file", row.name()).field("state", state_text(facts.state));
    if (facts.state != file_state::missing) {
        json_file_facts(facts, j);
    }
    if (facts.state == file_state::present) {
        j->field("size", facts.reply.size());
        // A file larger than one read keeps its start; the manifest says so.
        j->field("cut", facts.cut());
        if (facts.cut()) {
            j->field("whole_size", static_cast<long long>(facts.size));
        }
    }
    if (facts.state == file_state::not_a_file) {
        j->field("kind", kind_text(facts.type));
    }
    if (facts.state == file_state::unreadable) {
        j->field("error", strerror(facts.read_error)).field("errno", facts.read_error);
    }
    j->close();
}

// What a failed capture wrote, removed: the folder is again as it was (new
// or empty), so the next capture takes it.
void undo(const std::string &dir, bool made) {
    kivts_shared::remove_tree(dir + "/sys");
    unlink((dir + "/" + kManifest).c_str());
    if (made) {
        rmdir(dir.c_str());
    }
}

}  // namespace

int run_capture(const options &opt, const run_plan &p, const std::string &root, loaded_module &m) {
    const bool made = mkdir(p.capture_dir.c_str(), 0755) == 0;
    if (!made && errno != EEXIST) {
        say("cannot make %s: %s", p.capture_dir.c_str(), strerror(errno));
        return kExitOutput;
    }
    const std::string from = root + "/sys/touchscreen/";
    const std::string to = p.capture_dir + "/sys/touchscreen/";
    std::vector<file_facts> found;
    bool identity_read = false;
    int identity = -1;
    size_t counts[4] = {};
    std::string error;
    for (size_t i = 0; i < kNodeCount; i++) {
        const node_row &row = kNodes[i];
        const file_facts facts =
            file_facts_of(from + row.name(), row, true, static_cast<size_t>(kRawTransferMax));
        counts[static_cast<int>(facts.state)]++;
        if (!store(to + row.name(), facts, &error)) {
            say("%s; nothing kept in %s", error.c_str(), p.capture_dir.c_str());
            undo(p.capture_dir, made);
            return kExitOutput;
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
    const gesture_if *table = nullptr;
    const char *backend = backend_name(m, identity, &table);
    json_writer j;
    j.open().field("tool", std::string("tsctl ") + KIVTS_VERSION).key("identity");
    identity_read ? j.value(identity) : j.null();
    // Who looked: a replay as root runs as this user, so that the kernel
    // refuses the same opens.
    j.field("backend", table != nullptr ? backend : nullptr)
        .field("uid", static_cast<unsigned>(geteuid()))
        .field("gid", static_cast<unsigned>(getegid()))
        .key("files")
        .open_list();
    for (size_t i = 0; i < kNodeCount; i++) {
        manifest_row(kNodes[i], found[i], &j);
    }
    j.close_list().close();
    const std::string manifest = j.text() + "\n";
    const std::string manifest_path = p.capture_dir + "/" + kManifest;
    if (!kivts_shared::write_file(manifest_path, manifest, &error)) {
        say("%s; nothing kept in %s", error.c_str(), p.capture_dir.c_str());
        undo(p.capture_dir, made);
        return kExitOutput;
    }
    const size_t present = counts[static_cast<int>(file_state::present)];
    // A capture that read nothing is kept, for its manifest, but fails.
    const int status = present == 0 ? kExitFailed : kExitOk;
    if (present == 0) {
        say("capture read no attribute file: each is missing or this process may "
            "not read it%s",
            geteuid() != 0 ? " (on a phone, run adb root first)" : "");
    }
    if (opt.json) {
        fputs(manifest.c_str(), stdout);
        return status;
    }
    printf(
        "captured %zu of %zu attribute files into %s (%zu missing, %zu unreadable, %zu not a "
        "file); manifest %s\n",
        counts[static_cast<int>(file_state::present)], kNodeCount, p.capture_dir.c_str(),
        counts[static_cast<int>(file_state::missing)],
        counts[static_cast<int>(file_state::unreadable)],
        counts[static_cast<int>(file_state::not_a_file)], manifest_path.c_str());
    return status;
}

}  // namespace tsctl
