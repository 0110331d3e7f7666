// SPDX-License-Identifier: Apache-2.0
// diff: what differs, for the module, between two boards' attribute files
// (two captures, or a capture and the live driver). A reply is compared as
// the module's conversion reads it, so "23\n" and "23" are one identity and
// "0x17" another.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "shared/handles.h"
#include "shared/text.h"
#include "tools/bringup/bringup.h"
#include "tools/bringup/facts.h"
#include "tools/bringup/manifest.h"
#include "tools/cli/message.h"
#include "tools/cli/output.h"

namespace tsctl {
namespace {

using kivts_shared::handle;
using kivts_shared::open_folder_at;
using kivts_shared::read_outcome;

constexpr size_t kShownReplyMax = 24;
constexpr size_t kShownReadingMax = 40;

struct side {
    std::string name;  // as given: a folder or "-"
    bool live = false;
    bool has_manifest = false;
    std::vector<file_facts> files;  // one per attribute file, in the list's order
};

// The folder below `base` holding the file's name (the driver's folder or
// its guest folder), opened without following a link; the last part of
// the name in `leaf`.
handle folder_of(const handle &ts, const handle &guest, const node_row &row, std::string *leaf) {
    const std::string name = row.name();
    const size_t slash = name.find('/');
    *leaf = slash == std::string::npos ? name : name.substr(slash + 1);
    const handle &from = slash == std::string::npos ? ts : guest;
    return from.valid() ? handle(dup(from.fd())) : handle();
}

// A capture as this tool wrote it, read as anyone may have edited it: its
// manifest says what each file was on the phone (state, mode, owner, label),
// its files hold the replies. A tree made by hand, with no manifest, is
// taken for what its files are.
bool read_capture(const std::string &dir, side *s, std::string *error) {
    const handle top = kivts_shared::open_folder(dir);
    const handle sys = top.valid() ? open_folder_at(top.fd(), "sys") : handle();
    const handle ts = sys.valid() ? open_folder_at(sys.fd(), "touchscreen") : handle();
    if (!ts.valid()) {
        *error = dir + " holds no captured tree (sys/touchscreen, no link): " + strerror(errno);
        return false;
    }
    const handle guest = open_folder_at(ts.fd(), "guest");
    std::string text;
    manifest taken;
    const read_outcome m =
        kivts_shared::read_whole_at(top.fd(), "manifest.json", kManifestMax, true, &text, nullptr);
    if (m == read_outcome::read) {
        if (!read_manifest(text, &taken, error)) {
            *error = dir + "/manifest.json: " + *error;
            return false;
        }
        s->has_manifest = true;
    } else if (m != read_outcome::missing) {
        *error = dir + "/manifest.json: " +
                 (m == read_outcome::too_large    ? std::string("larger than 256 KiB")
                  : m == read_outcome::not_a_file ? std::string("not a regular file")
                                                  : std::string(strerror(errno)));
        return false;
    }
    for (size_t i = 0; i < kNodeCount; i++) {
        const node_row &row = kNodes[i];
        file_facts f;
        std::string leaf;
        const handle folder = folder_of(ts, guest, row, &leaf);
        struct stat st = {};
        std::string reply;
        const read_outcome got =
            folder.valid()
                ? kivts_shared::read_whole_at(
                      folder.fd(), leaf, static_cast<size_t>(kRawTransferMax), true, &reply, &st)
                : read_outcome::missing;
        if (s->has_manifest) {
            const manifest_file *r = nullptr;
            for (const manifest_file &candidate : taken.files) {
                if (candidate.file == row.name()) {
                    r = &candidate;
                }
            }
            if (r == nullptr) {
                f.state = file_state::missing;
            } else {
                f.state = r->state;
                f.mode = r->mode;
                f.owner = r->owner;
                f.group = r->group;
                f.label = r->label;
                f.type = r->kind == "directory" ? S_IFDIR : r->kind == "fifo" ? S_IFIFO : 0;
                f.read_error = r->error_number;
            }
            const std::string path = dir + "/sys/touchscreen/" + row.name();
            if (f.state == file_state::present && got != read_outcome::read) {
                // Listed as read, but no regular file holds its reply:
                // compared empty, as a replay serves it.
                say("diff: %s is recorded present but is no regular file in the capture: "
                    "compared empty, as --replay serves it",
                    kivts_shared::printable(path).c_str());
                f.was_read = true;
            } else if (f.state == file_state::present) {
                f.was_read = true;
                f.reply = reply;
            }
            // A folder stands in for a FIFO or a device: its mode is its own.
            if ((f.state == file_state::present || f.state == file_state::unreadable) &&
                got != read_outcome::missing && (st.st_mode & 07777) != f.mode) {
                say("diff: %s is %s, its manifest says %s: the manifest's is compared, as "
                    "--replay serves it",
                    kivts_shared::printable(path).c_str(), mode_text(st.st_mode & 07777).c_str(),
                    mode_text(f.mode).c_str());
            }
        } else if (got == read_outcome::missing) {
            f.state = file_state::missing;
        } else {
            f.mode = st.st_mode & 07777;
            f.owner = st.st_uid;
            f.group = st.st_gid;
            f.type = st.st_mode & S_IFMT;
            if (got == read_outcome::read) {
                f.state = file_state::present;
                f.was_read = true;
                f.reply = reply;
            } else if (got == read_outcome::not_a_file) {
                f.state = file_state::not_a_file;
            } else {
                f.state = file_state::unreadable;
                f.read_error = got == read_outcome::too_large ? EFBIG : errno;
            }
        }
        s->files.push_back(f);
    }
    return true;
}

// The live driver, read as capture reads it: every readable file once.
void read_live(const std::string &root, side *s) {
    const std::string base = root + "/sys/touchscreen/";
    for (size_t i = 0; i < kNodeCount; i++) {
        s->files.push_back(file_facts_of(base + kNodes[i].name(), kNodes[i], true,
                                         static_cast<size_t>(kRawTransferMax)));
    }
}

// One thing that differs between the two sides of a file.
struct difference {
    const node_row *row;
    const char *what;  // "file", "kind", "mode", "owner", "label", "error", "reply"
    std::string a, b;
    std::string a_reads, b_reads;  // a reply: what the module reads of it
    bool module_sees;              // false: a reply that differs in text only
    std::string a_reply, b_reply;  // a text reply as it is, for JSON
};

std::string state_of(const file_facts &f) {
    return state_text(f.state);
}

std::string owner_of(const file_facts &f) {
    return std::to_string(f.owner) + ":" + std::to_string(f.group);
}

std::string label_of(const file_facts &f) {
    return f.label.empty() ? "-" : kivts_shared::printable(f.label);
}

std::string reply_of(const node_row &row, const file_facts &f) {
    if (row.reply == reply_kind::raw) {
        return std::to_string(f.reply.size()) + " bytes";
    }
    const std::string text = shown_reply(f.reply.substr(0, kShownReplyMax));
    return f.reply.size() > kShownReplyMax
               ? text + "... (" + std::to_string(f.reply.size()) + " bytes)"
               : text;
}

std::string reading_of(const node_row &row, const file_facts &f) {
    if (row.reply == reply_kind::none) {
        return "never read";
    }
    if (row.reply == reply_kind::raw) {
        return std::to_string(f.reply.size()) + " bytes";
    }
    std::string text = module_reading(row, f.reply);
    return text.size() > kShownReadingMax ? text.substr(0, kShownReadingMax) + "..." : text;
}

void compare(const node_row &row, const file_facts &a, const file_facts &b,
             std::vector<difference> *out) {
    auto add = [&](const char *what, std::string x, std::string y) {
        out->push_back({&row, what, std::move(x), std::move(y), "", "", true, "", ""});
    };
    if (a.state != b.state) {
        add("file", state_of(a), state_of(b));
    }
    if (a.state == file_state::missing || b.state == file_state::missing) {
        return;
    }
    const bool a_file = a.state != file_state::not_a_file;
    const bool b_file = b.state != file_state::not_a_file;
    if (!a_file && !b_file && strcmp(kind_text(a.type), kind_text(b.type)) != 0) {
        add("kind", kind_text(a.type), kind_text(b.type));
    }
    if (a.mode != b.mode) {
        add("mode", mode_text(a.mode), mode_text(b.mode));
    }
    if (a.owner != b.owner || a.group != b.group) {
        add("owner", owner_of(a), owner_of(b));
    }
    if (a.label != b.label) {
        add("label", label_of(a), label_of(b));
    }
    if (a.state == file_state::unreadable && b.state == file_state::unreadable &&
        a.read_error != b.read_error) {
        add("error", strerror(a.read_error), strerror(b.read_error));
    }
    if (a.state != file_state::present || b.state != file_state::present || a.reply == b.reply) {
        return;
    }
    // The module sees only what its conversion makes of the reply.
    const bool same = row.reply == reply_kind::none ||
                      module_reading(row, a.reply) == module_reading(row, b.reply);
    const bool raw = row.reply == reply_kind::raw;
    out->push_back({&row, "reply", reply_of(row, a), reply_of(row, b), reading_of(row, a),
                    reading_of(row, b), !same, raw ? reply_of(row, a) : a.reply,
                    raw ? reply_of(row, b) : b.reply});
}

std::string side_text(const std::string &shown, const std::string &reads) {
    return reads.empty() ? shown : shown + " reads " + reads;
}

}  // namespace

int run_diff(const options &opt, const run_plan &p, const std::string &root) {
    side sides[2];
    for (int i = 0; i < 2; i++) {
        sides[i].name = p.compared[i];
        sides[i].live = p.compared[i] == "-";
        std::string error;
        if (sides[i].live) {
            read_live(root, &sides[i]);
        } else if (!read_capture(p.compared[i], &sides[i], &error)) {
            say("diff: %s", kivts_shared::printable(error).c_str());
            return kExitFailed;
        }
    }
    std::vector<difference> diffs;
    for (size_t i = 0; i < kNodeCount; i++) {
        compare(kNodes[i], sides[0].files[i], sides[1].files[i], &diffs);
    }
    size_t seen = 0, text_only = 0, files = 0;
    const node_row *last = nullptr;
    for (const difference &d : diffs) {
        (d.module_sees ? seen : text_only)++;
        if (d.module_sees && d.row != last) {
            files++;
            last = d.row;
        }
    }
    const int status = seen == 0 ? kExitOk : kExitFailed;
    if (opt.json) {
        json files = json::array();
        for (const difference &d : diffs) {
            const bool reply = std::string(d.what) == "reply";
            json o = {{"file", d.row->name()},
                      {"what", d.what},
                      {"a", reply ? d.a_reply : d.a},
                      {"b", reply ? d.b_reply : d.b}};
            if (reply) {
                o["a_reads"] = d.a_reads;
                o["b_reads"] = d.b_reads;
            }
            o["module_sees"] = d.module_sees;
            files.push_back(o);
        }
        const json answer = {{"a", sides[0].name},  {"b", sides[1].name},     {"same", seen == 0},
                             {"differences", seen}, {"text_only", text_only}, {"files", files}};
        printf("%s\n", json_line(answer).c_str());
        return status;
    }
    const std::string a = sides[0].live ? "- (the driver)" : kivts_shared::printable(sides[0].name);
    const std::string b = sides[1].live ? "- (the driver)" : kivts_shared::printable(sides[1].name);
    printf("a: %s%s\nb: %s%s\n", a.c_str(),
           !sides[0].live && !sides[0].has_manifest ? " (no manifest: its files as they are)" : "",
           b.c_str(),
           !sides[1].live && !sides[1].has_manifest ? " (no manifest: its files as they are)" : "");
    if (!diffs.empty()) {
        printf("%-28s %-6s %-36s %s\n", "file", "what", "a", "b");
    }
    for (const difference &d : diffs) {
        const std::string x = side_text(d.a, d.a_reads);
        const std::string y = side_text(d.b, d.b_reads);
        printf("%-28s %-6s %-36s %s%s\n", d.row->name(), d.what, x.c_str(), y.c_str(),
               d.module_sees ? "" : "  (the module reads the same)");
    }
    std::string text_note;
    if (text_only > 0) {
        text_note = "; " + std::to_string(text_only) +
                    (text_only == 1 ? " reply differs" : " replies differ") +
                    " in text only, read the same by the module";
    }
    if (seen == 0) {
        printf("the module sees the same in all %zu attribute files%s\n", kNodeCount,
               text_note.c_str());
    } else {
        printf("%zu difference%s the module sees, in %zu of %zu attribute files%s\n", seen,
               seen == 1 ? "" : "s", files, kNodeCount, text_note.c_str());
    }
    return status;
}

}  // namespace tsctl
