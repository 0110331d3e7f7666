// SPDX-License-Identifier: Apache-2.0
// doctor: why a feature silently does nothing. Every attribute file the
// module knows is looked at, nothing is written, and each file the selected
// panel uses gets a verdict.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "driver/reply.h"
#include "gesture/backends.h"
#include "shared/text.h"
#include "tools/bringup/bringup.h"
#include "tools/bringup/caller.h"
#include "tools/bringup/facts.h"
#include "tools/bringup/manifest.h"
#include "tools/bringup/policy.h"
#include "tools/bringup/replay.h"
#include "tools/cli/message.h"
#include "tools/cli/output.h"
#include "tools/device/linker.h"

namespace tsctl {
namespace {

// One read takes what the driver has; a reply longer than the module reads
// is shown as such.
constexpr size_t kDoctorReadMax = 4096;
constexpr size_t kShownReplyMax = 24;
constexpr char kDriverFolder[] = "/sys/touchscreen";

// One rule an open must pass: sysfs's for the mode's bits, the kernel's
// for the caller's ids, SELinux's for its context.
struct judgement {
    bool judged = false;
    bool allowed = false;
    std::string cause;
};

struct open_judgements {
    judgement sysfs, dac, selinux;
    bool allowed() const {
        return (!sysfs.judged || sysfs.allowed) && (!dac.judged || dac.allowed) &&
               (!selinux.judged || selinux.allowed);
    }
    // Each refusal with its cause, in the order the kernel checks them.
    std::string refusals() const {
        std::string text;
        for (const judgement *j : {&sysfs, &dac, &selinux}) {
            if (j->judged && !j->allowed) {
                text += (text.empty() ? "" : "; ") + j->cause;
            }
        }
        return text;
    }
};

// The SELinux permissions of the module's opens of a file.
std::vector<const char *> selinux_perms(const node_row &row) {
    const int need = access_mode(row);
    std::vector<const char *> perms = {"open"};
    if (need & R_OK) {
        perms.push_back("read");
    }
    if (need & W_OK) {
        perms.push_back("write");
    }
    return perms;
}

std::string words(const std::vector<std::string> &list) {
    std::string text;
    for (const std::string &w : list) {
        text += (text.empty() ? "" : " ") + w;
    }
    return text;
}

// The SELinux judgement of one file for the caller's context, with the
// access decision the JSON gives.
judgement judge_selinux(const caller &who, bool policy, const node_row &row,
                        const file_facts &facts, access_decision *decision) {
    judgement j;
    if (who.self || who.context.empty() || facts.label.empty()) {
        return j;
    }
    const std::string type = context_type(facts.label);
    std::string cause;
    if (policy) {
        std::vector<std::string> asked;
        for (const char *p : selinux_perms(row)) {
            asked.push_back(p);
        }
        *decision = check_access(who.context, facts.label, "file", selinux_perms(row));
        if (!decision->error.empty()) {
            j.judged = true;
            j.cause = "SELinux: " + decision->error;
            return j;
        }
        j.judged = true;
        j.allowed = decision->allowed;
        j.cause = decision->allowed
                      ? "the policy allows " + decision->source + " { " + words(asked) + " } on " +
                            type + ":file"
                      : "SELinux denies " + decision->source + " { " + words(decision->missing) +
                            " } on " + type +
                            ":file; the rule that would grant it: " + decision->rule();
    }
    // The generic type is no service's, whatever a policy says: the
    // platform's neverallow keeps every core domain from it.
    if (type == kGenericSysfsType) {
        const std::string generic =
            "labelled sysfs, the generic type, which the platform forbids to every system "
            "process: no genfscon line in genfs_contexts gives it a type of its own (paths "
            "below the sysfs root: /touchscreen, not /sys/touchscreen)";
        j.cause = j.judged && !j.allowed ? generic + "; " + j.cause : generic;
        j.judged = true;
        j.allowed = false;
    }
    return j;
}

// The opens of a regular file, as the caller makes them.
open_judgements judge_opens(const caller &who, bool policy, const node_row &row,
                            const file_facts &facts, access_decision *decision) {
    open_judgements o;
    if (facts.state != file_state::present && facts.state != file_state::unreadable) {
        return o;
    }
    const int need = access_mode(row);
    o.sysfs.judged = true;
    o.sysfs.allowed = facts.no_bit == nullptr;
    o.sysfs.cause =
        facts.no_bit != nullptr
            ? std::string("no ") + facts.no_bit + " bit: sysfs refuses every open for " +
                  (strcmp(facts.no_bit, "write") == 0 ? "writing" : "reading") + ", root's included"
            : std::string("its mode has the bits sysfs needs to open it for ") + access_text(row);
    o.dac.judged = true;
    if (who.self) {
        o.dac.allowed = facts.access_ok;
        o.dac.cause = facts.access_ok
                          ? std::string("this process may open it for ") + access_text(row)
                          : std::string("this process may not open it for ") + access_text(row) +
                                ": " + strerror(facts.open_error);
    } else {
        const dac_judgement d = judge_dac(who, facts.mode, facts.owner, facts.group, need);
        o.dac.allowed = d.allowed;
        o.dac.cause = d.cause;
    }
    o.selinux = judge_selinux(who, policy, row, facts, decision);
    return o;
}

json judgement_json(const judgement &j) {
    if (!j.judged) {
        return nullptr;
    }
    return {{"allowed", j.allowed}, {"cause", j.cause}};
}

struct verdict {
    bool used = false;
    bool ready = false;
    std::string problem;  // why not ready
    std::string warning;  // ready, but not all as the module's callers expect
    bool accepted = false;
};

bool module_reads(const node_row &row) {
    return row.read_flags != -1;
}

// What the module's own readers of the file return on it now: a reply that
// reads as a field's failure value looks like a failure to every caller.
// Backend readers run through the selected backend's exported table, since
// the open may have selected nothing (run_doctor runs its init once); the
// direct readers open read-write, which doctor never does, so theirs come
// from the module's conversion of the reply doctor read.
std::string reader_problem(const gesture_if *table, const node_row &row, const file_facts &facts) {
    for (size_t i = 0; i < kFieldCount; i++) {
        const field &f = kFields[i];
        const bool uses = f.nodes[0] == &row || f.nodes[1] == &row;
        if (!uses || !f.reader || (f.args != arg_kind::none && f.args != arg_kind::byte_result)) {
            continue;
        }
        int value = 0;
        if (f.slot < 0) {
            if (row.id == kivts::node_id::touchpanel_devices) {
                value = identity_of_reply(facts.reply);
            } else {
                kivts::parse_decimal(
                    facts.reply.data(),
                    facts.reply.size() < row.read_size ? facts.reply.size() : row.read_size,
                    &value);
            }
        } else if (table == nullptr) {
            continue;
        } else {
            void *const *slot =
                reinterpret_cast<void *const *>(reinterpret_cast<const char *>(table) + f.slot);
            if (*slot == nullptr) {
                continue;
            }
            value = f.args == arg_kind::none ? reinterpret_cast<int (*)(void)>(*slot)()
                                             : reinterpret_cast<uint8_t (*)(void)>(*slot)();
        }
        if (is_failure(f, value)) {
            return std::string(f.name) + " reads " + std::to_string(value) + ", its failure value";
        }
    }
    // The raw readers take an empty file as a failed read.
    if (row.reply == reply_kind::raw && facts.reply.empty()) {
        return "empty: " + fields_of(row) + " take an empty read as a failure";
    }
    return "";
}

verdict judge(const gesture_if *table, const node_row &row, const file_facts &facts,
              const open_judgements &opens, bool used, bool read) {
    verdict v;
    v.used = used;
    if (facts.state == file_state::missing) {
        v.problem = facts.stat_error
                        ? std::string("cannot look at it: ") + strerror(facts.stat_error)
                        : "missing";
    } else if (facts.state == file_state::not_a_file) {
        v.problem = "not a regular file";
    } else if (!opens.allowed()) {
        v.problem = opens.refusals();
    } else if (facts.state == file_state::unreadable) {
        v.problem = std::string("reading it failed: ") + strerror(facts.read_error);
    } else if (read && module_reads(row) && facts.was_read &&
               !reply_accepted(row, facts.reply, &v.problem, &v.warning)) {
        v.problem = "reply not taken: " + v.problem;
    } else if (read && used && module_reads(row) && facts.was_read &&
               !(v.problem = reader_problem(table, row, facts)).empty()) {
        v.problem = "reply taken as a failure: " + v.problem;
    } else {
        v.accepted = read && module_reads(row) && facts.was_read;
    }
    v.ready = v.problem.empty();
    // A length is the file's size: a text attribute's is the page's, and
    // the length the module returns is that, not the points'.
    if (row.id == kivts::node_id::guest_gesture_point && facts.state != file_state::missing &&
        facts.size == 4096) {
        v.warning =
            "size 4096, the page size: a text attribute; get_gesture_points_length returns 4096";
    }
    if (!v.ready || !used) {
        v.warning.clear();
    }
    return v;
}

// The reply as the table shows it, in at most `width` columns where the
// reply allows: its start, then how long it is.
std::string shown(const node_row &row, const file_facts &facts, size_t width = 0) {
    if (!facts.was_read) {
        return "-";
    }
    if (row.reply == reply_kind::raw) {
        return std::to_string(facts.reply.size()) + " bytes";
    }
    for (size_t n = kShownReplyMax;; n--) {
        const std::string text = shown_reply(facts.reply.substr(0, n));
        const std::string cell =
            facts.reply.size() > n ? text + "... (" + std::to_string(facts.reply.size()) + " bytes)"
                                   : text;
        if (width == 0 || cell.size() <= width) {
            return cell;
        }
        if (n == 0) {
            return std::to_string(facts.reply.size()) + " bytes";
        }
    }
}

// One file as the text shows it.
struct shown_row {
    std::string cells[7];  // file, access, mode, owner, label, open, reply
    std::string verdict;   // with the fields
};

constexpr const char *kHeads[7] = {"file", "access", "mode", "owner", "label", "open", "reply"};
// The table's columns at their narrowest, as wide as most of their cells.
constexpr size_t kWideMin[7] = {28, 11, 5, 9, 12, 5, 28};
enum column { kFile, kAccess, kMode, kOwner, kLabel, kOpen, kReply };

std::string padded(const std::string &text, size_t width) {
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

// One line a file, every column as wide as its widest cell.
std::string wide_table(const std::vector<shown_row> &rows) {
    size_t widths[7];
    for (size_t c = 0; c < 7; c++) {
        widths[c] = kWideMin[c];
        for (const shown_row &r : rows) {
            widths[c] = std::max(widths[c], r.cells[c].size());
        }
    }
    auto line = [&](const std::string *cells, const std::string &last) {
        std::string text;
        for (size_t c = 0; c < 7; c++) {
            text += padded(cells[c], widths[c]) + " ";
        }
        return text + last + "\n";
    };
    const std::string heads[7] = {kHeads[0], kHeads[1], kHeads[2], kHeads[3],
                                  kHeads[4], kHeads[5], kHeads[6]};
    std::string out = line(heads, "verdict (fields)");
    for (const shown_row &r : rows) {
        out += line(r.cells, r.verdict);
    }
    return out;
}

// For a terminal of `width` columns: a line of the short facts a file, the
// reply cut to what is left of the line (by `fit`, to at most so many
// columns), the verdict and the label on the lines below.
std::string narrow_table(const std::vector<shown_row> &rows,
                         const std::function<std::string(size_t row, size_t width)> &fit,
                         size_t width) {
    const column fixed[] = {kFile, kAccess, kMode, kOwner, kOpen};
    size_t widths[7] = {};
    size_t used = 0;
    for (column c : fixed) {
        widths[c] = strlen(kHeads[c]);
        for (const shown_row &r : rows) {
            widths[c] = std::max(widths[c], r.cells[c].size());
        }
        used += widths[c] + 1;
    }
    // At the least "4096 bytes".
    constexpr size_t kReplyMin = 10;
    const size_t left = width > used + kReplyMin ? width - used : kReplyMin;
    auto line = [&](const std::string *cells, const std::string &reply) {
        std::string text;
        for (column c : fixed) {
            text += padded(cells[c], widths[c]) + " ";
        }
        text += reply;
        text.erase(text.find_last_not_of(' ') + 1);
        return text + "\n";
    };
    const std::string heads[7] = {kHeads[0], kHeads[1], kHeads[2], kHeads[3],
                                  kHeads[4], kHeads[5], kHeads[6]};
    std::string out = line(heads, "reply");
    for (size_t i = 0; i < rows.size(); i++) {
        out += line(rows[i].cells, fit(i, left));
        std::string below = rows[i].verdict;
        if (rows[i].cells[kLabel] != "-") {
            below += "; label " + rows[i].cells[kLabel];
        }
        out += "    " + wrap_text(below, 6, width) + "\n";
    }
    return out;
}

// The widest line of a text.
size_t widest(const std::string &text) {
    size_t most = 0, from = 0;
    while (from < text.size()) {
        const size_t end = std::min(text.find('\n', from), text.size());
        most = std::max(most, end - from);
        from = end + 1;
    }
    return most;
}

json json_facts(const node_row &row, const file_facts &facts, const open_judgements &opens,
                const access_decision &decision, const verdict &v) {
    const bool exists = facts.state != file_state::missing;
    const bool regular = exists && facts.state != file_state::not_a_file;
    json j = {{"file", row.name()},         {"fields", field_names_of(row)},
              {"access", access_text(row)}, {"used", v.used},
              {"exists", exists},           {"regular", regular}};
    // Every file has the same keys: what was not found out is null.
    if (exists) {
        json_file_facts(facts, &j);
    } else {
        for (const char *key : {"mode", "owner", "group", "label"}) {
            j[key] = nullptr;
        }
    }
    const bool opened = facts.state == file_state::present || facts.state == file_state::unreadable;
    j["may_open"] = opened ? json(opens.allowed()) : json(nullptr);
    j["sysfs"] = judgement_json(opens.sysfs);
    j["dac"] = judgement_json(opens.dac);
    j["selinux"] = judgement_json(opens.selinux);
    if (opens.selinux.judged && !decision.source.empty() && decision.error.empty()) {
        j["selinux"]["source"] = decision.source;
        j["selinux"]["target"] = decision.target;
        j["selinux"]["class"] = decision.tclass;
        j["selinux"]["missing"] = decision.missing;
        j["selinux"]["rule"] = decision.missing.empty() ? json(nullptr) : json(decision.rule());
    }
    const bool raw = row.reply == reply_kind::raw;
    j[raw ? "data" : "reply"] = !facts.was_read ? json(nullptr)
                                : raw ? byte_list({facts.reply.begin(), facts.reply.end()})
                                      : json(facts.reply);
    j["accepted"] = facts.was_read && module_reads(row) ? json(v.accepted) : json(nullptr);
    j["verdict"] = !v.used ? "not used" : v.ready ? "ready" : "problem";
    j["problem"] = v.used && !v.ready ? json(v.problem) : json(nullptr);
    j["warning"] = v.warning.empty() ? json(nullptr) : json(v.warning);
    return j;
}

}  // namespace

int run_doctor(const options &opt, const std::string &root, loaded_module &m) {
    const bool read = !opt.no_read;
    // Who the files are judged for: on a device the service that loads the
    // module unless --as says otherwise; elsewhere this process.
    caller who;
    std::string as_note;          // why the default was not taken
    std::string captured_policy;  // a replay's copy of the device's
    {
        bool is_name = false;
        std::string error;
        if (!opt.as.empty() && !parse_caller(opt.as, &who, &is_name, &error)) {
            return usage_error(error);
        }
        // A replay judges as the service its capture recorded.
        recorded_judge recorded;
        if (!opt.replay.empty() && !replay_judge(opt.replay, &recorded, &error)) {
            say("%s", kivts_shared::printable(error).c_str());
            return kExitModule;
        }
        captured_policy = std::move(recorded.policy);
        if ((is_name || opt.as.empty()) && recorded.service_known) {
            who.self = false;
            who.name = recorded.name;
            who.from = "the capture";
            who.uid = recorded.uid;
            who.gid = recorded.gid;
            who.groups = recorded.groups;
            who.context = recorded.context;
            is_name = false;
        }
        const bool find = is_name || (opt.as.empty() && root.empty());
        if (find && !opt.replay.empty()) {
            return usage_error("--as " + opt.as +
                               ": the capture recorded no service; give its ids "
                               "(--as 1000:1000@u:r:system_server:s0)");
        }
        if (find && !root.empty()) {
            return usage_error("--as " + opt.as +
                               ": no service runs on a simulated driver; give its ids "
                               "(--as 1000:1000@u:r:system_server:s0)");
        }
        if (find && !find_service(is_name ? opt.as : kServiceName, &who, &error)) {
            if (is_name) {
                say("--as %s: %s", opt.as.c_str(), error.c_str());
                return kExitFailed;
            }
            who = caller();
            as_note = error;
            say("doctor judges as this process: %s (--as names the caller)", error.c_str());
        }
    }
    // The policy the caller's context is judged by: --policy's, else the
    // kernel's on a device.
    bool policy_loaded = false;
    std::string policy_line;  // which, or why none
    if (!who.self && !who.context.empty()) {
        std::string bytes, error;
        const std::string path = !opt.policy.empty() ? opt.policy
                                 : root.empty()      ? std::string(kLoadedPolicy)
                                                     : std::string();
        if (opt.policy.empty() && !captured_policy.empty()) {
            if (!load_policy(captured_policy, &error)) {
                say("--replay %s: its %s: %s", kivts_shared::printable(opt.replay).c_str(),
                    kCapturedPolicy, error.c_str());
                return kExitModule;
            }
            policy_loaded = true;
            policy_line = "SELinux judged by the policy the capture holds";
        } else if (path.empty()) {
            policy_line = "SELinux not judged: no policy (--policy FILE, as checkpolicy writes it)";
        } else if (!read_policy_file(AT_FDCWD, path, false, &bytes, &error) ||
                   !load_policy(bytes, &error)) {
            if (!opt.policy.empty()) {
                say("--policy %s: %s", kivts_shared::printable(opt.policy).c_str(),
                    kivts_shared::printable(error).c_str());
                return kExitModule;
            }
            policy_line = "SELinux not judged: " + error;
        } else {
            policy_loaded = true;
            policy_line = "SELinux judged by the policy " + kivts_shared::printable(path);
        }
    } else if (!who.self) {
        policy_line = "SELinux not judged: the caller's context is unknown (--as ...@CONTEXT)";
    }
    const std::string base = root + kDriverFolder + "/";
    // The identity file is read first, even with --no-read: which backend's
    // files matter follows from it, converted as the module's probe does.
    const node_row &identity_row = kivts::driver_node(kivts::node_id::touchpanel_devices);
    static_assert(
        &kivts::kDriverNodes[0] == &kivts::driver_node(kivts::node_id::touchpanel_devices),
        "the identity file comes first");
    const file_facts identity_facts =
        file_facts_of(base + identity_row.name(), identity_row, true, kDoctorReadMax);
    const bool identity_read = identity_facts.was_read && identity_facts.read_error == 0;
    const int identity = identity_read ? identity_of_reply(identity_facts.reply) : -1;
    const gesture_if *table = nullptr;
    const char *backend = backend_name(m, identity, &table);
    // The files of the selected backend's family, with those of every panel.
    const kivts::backend_desc *listed = table != nullptr ? kivts::backend_named(backend) : nullptr;
    // Its readers judge the replies: their paths exist from init on, which
    // builds paths only and reads nothing.
    if (read && table != nullptr && table->init != nullptr) {
        table->init();
    }

    // The service loads the module in its sphal namespace: a library the
    // module needs that the namespace cannot link fails the service's load,
    // whatever this process manages. Checked where the platform's linker
    // configuration is (a device).
#ifdef __LP64__
    constexpr bool kLp64 = true;
#else
    constexpr bool kLp64 = false;
#endif
    const std::string file = module_file(m);
    const service_links links = check_service_links(kLinkerConfig, file, kLp64);
    const bool links_ok = !links.checked || links.cannot_link.empty();

    size_t used = 0, ready = 0, problems = 0, warnings = 0, unused = 0;
    // The text's lines above the table, and its rows, printed to fit at the end.
    std::vector<std::string> heading;
    std::vector<shown_row> rows;
    std::vector<std::pair<const node_row *, file_facts>> looked;
    json service = nullptr;
    if (links.checked) {
        service = {{"namespace", "sphal"},
                   {"section", links.section},
                   {"needed", links.needed},
                   {"cannot_link", links.cannot_link},
                   {"error", links.error.empty() ? json(nullptr) : json(links.error)}};
    }
    json files = json::array();
    if (!opt.json) {
        // The module's probe opens the file read-write; doctor reads it
        // read-only, so it can tell the backend even where the probe fails.
        std::string how;
        if (identity_read && !identity_facts.may_open) {
            how = std::string(
                      " (read read-only; the module's probe, which opens it read-write, "
                      "is refused: ") +
                  strerror(identity_facts.open_error) + "; run tsctl as root: adb root)";
        } else if (!identity_read && identity_facts.read_error == EACCES) {
            how = " (this process may not read it: run tsctl as root: adb root)";
        }
        if (!who.self) {
            heading.push_back("judged as " + kivts_shared::printable(who.name) +
                              (who.from == "--as" ? "" : " (" + who.from + ")") + ": " +
                              caller_text(who));
            heading.push_back(policy_line);
        }
        heading.push_back(std::string("panel identity ") +
                          (identity_read ? std::to_string(identity) : "unread (see below)") + how +
                          ", backend " + backend);
        if (links.checked) {
            std::string needed;
            for (const std::string &lib : links.needed) {
                needed += (needed.empty() ? "" : ", ") + lib;
            }
            std::string cannot;
            for (const std::string &lib : links.cannot_link) {
                cannot += (cannot.empty() ? "" : ", ") + lib;
            }
            heading.push_back(
                "module " + file + ", loaded in " +
                loaded_namespace_text(kLinkerConfig, own_executable(), !opt.module.empty()));
            if (!links.error.empty()) {
                heading.push_back("its libraries not checked against the service's namespace: " +
                                  links.error);
            } else if (cannot.empty()) {
                heading.push_back("it needs " + (needed.empty() ? "no library" : needed) +
                                  ": the service's namespace \"sphal\" of [" + links.section +
                                  "] links each");
            } else {
                heading.push_back("PROBLEM: it needs " + cannot +
                                  ", which the service's namespace \"sphal\" of [" + links.section +
                                  "] cannot link: the service cannot load the module");
            }
        }
    }
    for (size_t i = 0; i < kNodeCount; i++) {
        const node_row &row = kNodes[i];
        const bool in_use =
            listed != nullptr ? listed->uses(row) : row.family == kivts::node_family::common;
        // Files the panel does not use are looked at, never read.
        const file_facts facts =
            i == 0 ? identity_facts
                   : file_facts_of(base + row.name(), row, read && in_use && module_reads(row),
                                   kDoctorReadMax);
        access_decision decision;
        const open_judgements opens = judge_opens(who, policy_loaded, row, facts, &decision);
        verdict v = judge(table, row, facts, opens, in_use, read);
        // An identity that selects no backend leaves every gesture field empty.
        if (i == 0 && v.ready && table == nullptr) {
            v.ready = false;
            v.problem = "identity " + std::to_string(identity) +
                        " selects no backend; known: " + known_identities(m);
        }
        if (!in_use) {
            unused++;
        } else {
            used++;
            (v.ready ? ready : problems)++;
            warnings += !v.warning.empty();
        }
        if (opt.json) {
            files.push_back(json_facts(row, facts, opens, decision, v));
            continue;
        }
        const bool exists = facts.state != file_state::missing;
        const std::string owner =
            exists ? std::to_string(facts.owner) + ":" + std::to_string(facts.group) : "-";
        const std::string label = facts.label.empty() ? "-" : kivts_shared::printable(facts.label);
        const char *open_text =
            facts.state == file_state::present || facts.state == file_state::unreadable
                ? (opens.allowed() ? "yes" : "no")
                : "-";
        const std::string said = !in_use              ? std::string("not used by this panel")
                                 : !v.warning.empty() ? "ready, warning: " + v.warning
                                 : v.ready            ? std::string("ready")
                                                      : "PROBLEM: " + v.problem;
        rows.push_back({{row.name(), access_text(row), exists ? mode_text(facts.mode) : "-", owner,
                         label, open_text, shown(row, facts)},
                        said + " (" + fields_of(row) + ")"});
        looked.emplace_back(&row, facts);
    }
    if (!opt.json) {
        // The table as it is where it fits (or with --wide); else a line of
        // short facts a file with its verdict below, for the terminal's width.
        const size_t width = terminal_columns();
        std::string table = wide_table(rows);
        const bool fits = opt.wide || widest(table) <= width;
        if (!fits) {
            table = narrow_table(
                rows,
                [&](size_t i, size_t left) {
                    return shown(*looked[i].first, looked[i].second, left);
                },
                width);
        }
        for (const std::string &line : heading) {
            printf("%s\n", fits && opt.wide ? line.c_str() : wrap_text(line, 2, width).c_str());
        }
        fputs(table.c_str(), stdout);
    }
    struct stat st;
    if (stat(base.c_str(), &st) != 0) {
        say("%s does not exist: the touch-screen driver is not loaded (--sim runs "
            "against a simulated one)",
            kDriverFolder);
    }
    const bool healthy = problems == 0 && identity_read && links_ok;
    json as_json = {{"self", who.self}};
    const json policy_json =
        who.self ? json(nullptr) : json({{"judged", policy_loaded}, {"said", policy_line}});
    if (!who.self) {
        json groups = json::array();
        for (gid_t g : who.groups) {
            groups.push_back(static_cast<unsigned>(g));
        }
        as_json = {{"self", false},
                   {"name", kivts_shared::printable(who.name)},
                   {"from", who.from},
                   {"uid", static_cast<unsigned>(who.uid)},
                   {"gid", static_cast<unsigned>(who.gid)},
                   {"groups", groups},
                   {"context", who.context.empty() ? json(nullptr)
                                                   : json(kivts_shared::printable(who.context))}};
    } else {
        as_json["note"] = as_note.empty() ? json(nullptr) : json(as_note);
    }
    if (opt.json) {
        const json j = {{"identity", identity_read ? json(identity) : json(nullptr)},
                        {"backend", text_or_null(table != nullptr ? backend : nullptr)},
                        {"read", read},
                        {"as", as_json},
                        {"policy", policy_json},
                        {"service_links", service},
                        {"files", files},
                        {"used", used},
                        {"ready", ready},
                        {"problems", problems},
                        {"warnings", warnings},
                        {"not_used", unused}};
        printf("%s\n", json_line(j).c_str());
    } else {
        char summary[256];
        snprintf(
            summary, sizeof(summary),
            "%zu of %zu attribute files ready; %zu problem%s; %s%zu not used by this panel%s",
            ready, used, problems, problems == 1 ? "" : "s",
            warnings == 0
                ? ""
                : (std::to_string(warnings) + " warning" + (warnings == 1 ? "; " : "s; ")).c_str(),
            unused, read ? "" : " (replies not read: --no-read)");
        printf("%s\n", opt.wide ? summary : wrap_text(summary, 2, terminal_columns()).c_str());
    }
    return healthy ? kExitOk : kExitFailed;
}

}  // namespace tsctl
