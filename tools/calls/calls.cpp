// SPDX-License-Identifier: Apache-2.0
// The verbs that call the device: one field, the field list, every reader,
// the match score, and the enrol-and-match walk-through.
#include "tools/calls/calls.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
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
    if (r.has_data && !opt.output.empty() &&
        !write_output(opt.output, {r.data.begin(), r.data.end()})) {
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

namespace {

volatile sig_atomic_t demo_stopped = 0;

void stop_demo(int signal_number) {
    demo_stopped = signal_number;
}

// How long the demo waits for a gesture drawn on the panel, and how often
// it looks.
constexpr int kDrawWaitSeconds = 30;
constexpr int kDrawPollMs = 100;

// The driver's signature now; false with what failed said.
bool read_signature(touchscreen_device *d, std::vector<uint8_t> *out) {
    uint8_t codes[kivts::kSignatureReadMax] = {};
    int count = 0;
    const int rc = d->get_signature(codes, &count);
    show_log();
    if (rc != 0 || count < 0 || static_cast<size_t>(count) > sizeof(codes)) {
        printf("   get_signature failed: %d\n", rc);
        return false;
    }
    out->assign(codes, codes + count);
    return true;
}

// The signature the simulated controller records when the demo draws for
// it: the simulated panel's own gesture drawn again, a little differently.
const std::vector<uint8_t> kSimulatedStroke = {5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 7, 7, 8, 8, 9,
                                               9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};

}  // namespace

// The road of a typical request: enrol a gesture drawn on the panel and match
// it against the one the driver held. What the demo changes (the enrol flag,
// the stored signature) it puts back, however it ends.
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
        say("backend %s does not provide the demo: it enrols and matches through the guest "
            "engine's files, which panel %s has (try tsctl --sim %s demo)",
            backend, guest->identity_text, guest->identity_text);
        return kExitNotProvided;
    }

    printf("2. get_signature: the gesture the driver holds now, to match against\n");
    std::vector<uint8_t> stored;
    if (!read_signature(d, &stored)) {
        return kExitFailed;
    }
    printf("   stored: %s\n", hex_list(stored).c_str());

    struct sigaction stop = {};
    stop.sa_handler = stop_demo;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);

    printf("3. set_enrol(1): the controller records the next gesture drawn\n");
    int rc = d->set_enrol(1);
    printf("   result %d", rc);
    if (!sim_root.empty()) {
        printf("; the driver's guest/enrol now holds %s",
               shown_file(sim_root, "guest/enrol").c_str());
    }
    printf("\n");
    show_log();
    // Whatever happens from here, the enrol flag goes back to 0 and the
    // stored signature to what it was.
    auto restore = [&](int status) {
        printf("6. restore: set_enrol(0), and set_signature of the stored gesture\n");
        const int off = d->set_enrol(0);
        const int back =
            stored.empty() ? 0 : d->set_signature(static_cast<int>(stored.size()), stored.data());
        show_log();
        printf("   results %d, %d\n", off, back);
        if (demo_stopped != 0) {
            fflush(stdout);
            signal(demo_stopped, SIG_DFL);
            raise(demo_stopped);
        }
        return off == 0 && back == 0 ? status : kExitFailed;
    };
    if (rc != 0) {
        return restore(kExitFailed);
    }

    printf(
        "4. draw a gesture on the panel now: waiting up to %d s for get_signature to "
        "change (Ctrl-C stops, and restores)\n",
        kDrawWaitSeconds);
    fflush(stdout);
    if (!sim_root.empty()) {
        // A simulated panel has no finger on it: the demo draws for it, as
        // its controller would record the stroke.
        rc = d->set_signature(static_cast<int>(kSimulatedStroke.size()), kSimulatedStroke.data());
        show_log();
        printf("   simulated: a stroke drawn, its signature set (result %d)\n", rc);
    }
    std::vector<uint8_t> drawn = stored;
    for (int waited = 0; drawn == stored; waited += kDrawPollMs) {
        if (demo_stopped != 0) {
            printf("   stopped before a gesture came\n");
            return restore(kExitFailed);
        }
        if (waited >= kDrawWaitSeconds * 1000) {
            printf(
                "   no gesture came within %d s: draw on the panel itself once this line "
                "asks, with gesture wake-up on (gesture_switch, set_enable 1) and, on "
                "panels that recognise only then, the screen off; then run the demo again\n",
                kDrawWaitSeconds);
            return restore(kExitFailed);
        }
        if (waited > 0) {
            usleep(kDrawPollMs * 1000);
        }
        if (!read_signature(d, &drawn)) {
            return restore(kExitFailed);
        }
    }
    printf("   drawn: %s\n", hex_list(drawn).c_str());
    if (drawn.size() < kivts::kSignatureLength || stored.size() < kivts::kSignatureLength) {
        printf("   a match needs %zu codes of each\n", kivts::kSignatureLength);
        return restore(kExitFailed);
    }

    printf("5. get_match_score: the drawn gesture against the stored one\n");
    const int score = d->get_match_score(drawn.data(), stored.data(), nullptr, nullptr);
    show_log();
    printf("   match score %d of 100 (higher is closer)\n", score);
    return restore(kExitOk);
}
}  // namespace tsctl
