// SPDX-License-Identifier: Apache-2.0
// The verbs that call the device: one field, the field list, every reader,
// the match score, and the enrol-and-match walk-through.
#include "tools/calls/calls.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/limits.h"
#include "gesture/backends.h"
#include "shared/handles.h"
#include "tools/cli/message.h"
#include "tools/cli/output.h"
#include "tools/device/nodes.h"
#include "tools/device/reading.h"

namespace tsctl {
namespace {

// The results that are negated error numbers: the direct functions' (but
// the identity probe's -1, a failed read) and the template backend's -5 and
// -22.
bool is_errno_result(const field &f, int value) {
    if (f.slot < 0) {
        return value < 0 && !(f.failure == failure_rule::identity_probe && value == -1);
    }
    return value == -EIO || value == -EINVAL;
}

// What the module does with a value its field does not take as such, said
// before a call that --force let through.
void warn_of_coercion(const field &f, int value) {
    const std::string coerced = coercion_of(f, value);
    if (!coerced.empty()) {
        say_warning("%s", coerced.c_str());
    }
}

void show_log() {
    for (const log_line &l : take_log()) {
        printf("   log: %s\n", brief(l).c_str());
    }
}

std::string shown_file(const std::string &root, const char *node) {
    const std::string path = root + "/sys/touchscreen/" + node;
    if (access(path.c_str(), F_OK) != 0) {
        return "(missing)";
    }
    // One read of its start, of a regular file only: a FIFO never waits.
    std::string reply, why;
    if (!kivts_shared::read_start_at(AT_FDCWD, path, 64, false, &reply, &why)) {
        return "(" + why + ")";
    }
    return shown_reply(reply);
}

}  // namespace

// Reads back what a setter wrote, with the field that reads its attribute.
bool verify_write(const field &setter, const call_args &args, loaded_module &m) {
    const field &reader = *verify_reader(setter);
    const call_result back = invoke(reader, m.device, call_args());
    take_log();
    std::string wrote, read;
    if (setter.args == arg_kind::byte_list) {
        wrote = hex_list(args.bytes);
        read = back.has_data ? hex_list(back.data) : std::to_string(back.value);
    } else {
        // A flag writes 1 for any value but 0.
        const int sent =
            setter.usage.switching == switch_rule::nonzero ? args.value != 0 : args.value;
        wrote = std::to_string(sent);
        read = std::to_string(back.value);
    }
    if (wrote != read) {
        say("verify: %s reads %s, not the %s written", reader.name, read.c_str(), wrote.c_str());
        return false;
    }
    say("verify: %s reads %s back", reader.name, read.c_str());
    return true;
}

int run_call(const options &opt, const run_plan &p, loaded_module &m) {
    const field &f = *p.target;
    if (takes_number(f)) {
        warn_of_coercion(f, p.args.value);
    }
    const selection opened = selection_for(f, m);
    if (!is_provided(f, opened, m)) {
        return kExitNotProvided;
    }
    // The lines of the identity read that found the backend are not the call's.
    take_log();
    const reading got = call_field(f, m.device, p.args);
    const call_result &r = got.r;
    // A failure explains itself: what the number means, and what the module
    // logged meanwhile (already shown with -v).
    show_failure_log(got);
    if (got.failed) {
        if (got.log.empty() && !is_errno_result(f, r.value) &&
            f.failure != failure_rule::identity_probe) {
            // Nothing failed that the module would log: the driver replied it.
            say("%s: %d is a failure value of its family, and the module logged "
                "nothing: it is what the driver replied (see tsctl doctor)",
                f.name, r.value);
        } else if (f.failure == failure_rule::identity_probe && r.value < -1 &&
                   identity_replied(r.value)) {
            say("%s: %d is what the identity file replies, not an error of its open", f.name,
                r.value);
        } else if (f.failure == failure_rule::identity_probe && r.value < -1) {
            say("%s: %d (%s): the identity file could not be read", f.name, r.value,
                strerror(-r.value));
        } else if (is_errno_result(f, r.value)) {
            say("%s: %d (%s)", f.name, r.value, strerror(-r.value));
        }
    }
    if (r.has_data && !opt.output.empty() && !write_output(opt.output, r.data)) {
        return kExitOutput;
    }
    if (opt.json) {
        json j = {{"field", f.name}};
        answer_json(&j, f, got, opt.output.empty());
        printf("%s\n", json_line(j).c_str());
    } else if (opt.output != "-") {
        printf("%d\n", r.value);
        if (r.has_data && opt.output.empty()) {
            if (reads_raw(f)) {
                hex_dump(r.data);
            } else {
                printf("%s\n", hex_list(r.data).c_str());
            }
        }
    }
    if (!got.failed && opt.verify) {
        return verify_write(f, p.args, m) ? kExitOk : kExitFailed;
    }
    return got.failed ? kExitFailed : kExitOk;
}

int run_list(const options &opt, loaded_module &m) {
    const selection opened = opened_selection(m);
    const gesture_if *table = opened.table;
    const char *backend = opened.backend;
    if (opt.json) {
        json fields = json::array();
        for (size_t i = 0; i < kFieldCount; i++) {
            const field &f = kFields[i];
            fields.push_back({{"number", f.number},
                              {"name", f.name},
                              {"arguments", usage_of(f)},
                              {"filled", is_filled(f, table)}});
        }
        const json j = {{"backend", text_or_null(table != nullptr ? backend : nullptr)},
                        {"fields", fields}};
        printf("%s\n", json_line(j).c_str());
        return kExitOk;
    }
    printf("backend: %s\n", backend);
    printf("%3s  %-26s %-20s %s\n", "no", "field", "arguments", "slot");
    for (size_t i = 0; i < kFieldCount; i++) {
        const field &f = kFields[i];
        const char *state = f.slot < 0 ? "direct" : is_filled(f, table) ? "filled" : "-";
        printf("%3d  %-26s %-20s %s\n", f.number, f.name, usage_of(f).c_str(), state);
    }
    return kExitOk;
}

// Exits with 1 when the identity read failed; every reader's failure is marked.
int run_status(const options &opt, loaded_module &m) {
    int identity;
    {
        const timed_call timed("get_touchpanel_id",
                               "touchpanel_devices blocks (a FIFO with no writer?)");
        identity = m.device->get_touchpanel_id();
    }
    const bool identity_failed = identity < 0;
    const gesture_if *table = nullptr;
    const char *backend = backend_name(m, identity, &table);
    json readers = json::object();
    if (!opt.json) {
        printf("%-26s %d%s\n", "panel identity", identity, identity_failed ? "  (failed)" : "");
        printf("%-26s %s\n", "backend", backend);
    }
    for (size_t i = 0; i < kFieldCount; i++) {
        const field &f = kFields[i];
        if (!f.reader || f.failure == failure_rule::identity_probe || !is_filled(f, table)) {
            continue;
        }
        // What answered before a reader that blocks is printed, and that one
        // marked.
        char blocked[96];
        snprintf(blocked, sizeof(blocked), "%-26s (did not answer within %u s)\n", f.name,
                 kCallTimeoutSeconds);
        set_timeout_tail(opt.json ? nullptr : blocked);
        call_result r = invoke(f, m.device, call_args());
        set_timeout_tail(nullptr);
        const bool failed = is_failure(f, r.value);
        if (opt.json) {
            json answer = json::object();
            add_call_answer(&answer, r.value, failed, r.has_data ? &r.data : nullptr, nullptr);
            readers[f.name] = answer;
        } else {
            printf("%-26s %d%s%s%s\n", f.name, r.value, r.has_data ? "  " : "",
                   r.has_data ? hex_list(r.data).c_str() : "", failed ? "  (failed)" : "");
        }
    }
    if (opt.json) {
        const json j = {{"identity", identity},
                        {"identity_failed", identity_failed},
                        {"backend", text_or_null(table != nullptr ? backend : nullptr)},
                        {"readers", readers}};
        printf("%s\n", json_line(j).c_str());
    }
    return identity_failed ? kExitFailed : kExitOk;
}

// The road of a typical request: enrol a gesture and match what the driver saw.
int run_demo(const std::string &sim_root, const std::vector<log_line> &open_log, loaded_module &m) {
    touchscreen_device *d = m.device;
    printf("1. open the device: the module reads the panel identity and picks a backend\n");
    const gesture_if *table = nullptr;
    take_log();
    const int identity = d->get_touchpanel_id();
    take_log();
    const char *backend = backend_name(m, identity, &table);
    printf("   identity %d, backend %s\n", identity, backend);
    for (const log_line &l : open_log) {
        printf("   log: %s\n", brief(l).c_str());
    }
    // The demo enrols and matches through the guest engine's files.
    static_assert(kivts::family_served(kivts::node_family::guest_engine),
                  "a listed backend of the guest engine, for the demo");
    const kivts::backend_desc *listed = table != nullptr ? kivts::backend_named(backend) : nullptr;
    if (listed == nullptr || listed->family != kivts::node_family::guest_engine) {
        const kivts::backend_desc *guest =
            kivts::first_backend_of(kivts::node_family::guest_engine);
        printf("   the demo needs panel %s, the guest backend (try tsctl --sim %s demo)\n",
               guest->identity_text, guest->identity_text);
        return kExitFailed;
    }

    printf("2. set_enrol(1): the controller records the next gesture drawn\n");
    int rc = d->set_enrol(1);
    printf("   result %d", rc);
    if (!sim_root.empty()) {
        printf("; the driver's guest/enrol now holds %s",
               shown_file(sim_root, "guest/enrol").c_str());
    }
    printf("\n");
    show_log();
    if (rc != 0) {
        return kExitFailed;
    }

    printf("3. get_signature: the signature of the gesture the user drew\n");
    uint8_t drawn[64] = {};
    int count = 0;
    rc = d->get_signature(drawn, &count);
    std::vector<uint8_t> signature(drawn, drawn + (rc == 0 ? count : 0));
    printf("   result %d, %d codes: %s\n", rc, count, hex_list(signature).c_str());
    show_log();
    if (rc != 0 || count < static_cast<int>(kivts::kSignatureLength)) {
        printf("   a match needs %zu codes\n", kivts::kSignatureLength);
        return kExitFailed;
    }

    printf("4. get_match_score: the drawn signature against the one stored at enrolment\n");
    const std::vector<uint8_t> stored = {5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 7, 7, 8, 8, 9,
                                         9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    printf("   stored: %s\n", hex_list(stored).c_str());
    const int score = d->get_match_score(drawn, stored.data(), nullptr, nullptr);
    show_log();
    printf("   match score %d of 100\n", score);
    return kExitOk;
}
}  // namespace tsctl
