// SPDX-License-Identifier: Apache-2.0
// The verbs that call the device: one field, the field list, every reader,
// the match score, and the enrol-and-match walk-through.
#include "tools/calls/calls.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/limits.h"
#include "gesture/backends.h"
#include "match/match.h"
#include "shared/files.h"
#include "tools/cli/message.h"
#include "tools/cli/output.h"
#include "tools/device/nodes.h"
#include "tools/pictures/draw.h"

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
    return shown_reply(kivts_shared::read_file(path).substr(0, 64));
}

}  // namespace

selection selection_for(const field &f, const loaded &m) {
    return f.slot < 0 ? selection{0, nullptr, nullptr} : opened_selection(m);
}

bool is_provided(const field &f, const selection &opened, const loaded &m) {
    if (f.slot < 0) {
        return true;
    }
    const gesture_if *table = opened.table;
    const char *backend = opened.backend;
    if (is_filled(f, table)) {
        return true;
    }
    if (table == nullptr && opened.identity < 0) {
        // -1 is a failed read or a reply with no number; below, the open's error.
        say("the panel identity could not be read (%d%s%s): no backend is selected, "
            "so %s is not provided (see tsctl doctor)",
            opened.identity, opened.identity < -1 ? ", " : ": a failed read or no number",
            opened.identity < -1 ? strerror(-opened.identity) : "", f.name);
    } else if (table == nullptr) {
        say("identity %d selects no backend (known: %s): %s is not provided", opened.identity,
            known_identities(m).c_str(), f.name);
    } else {
        say("backend %s does not provide %s", backend, f.name);
    }
    return false;
}

// Reads back what a setter wrote, with the field that reads its attribute.
bool verify_write(const field &setter, const call_args &args, loaded &m) {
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

int run_call(const options &opt, const plan &p, loaded &m) {
    const field &f = *p.target;
    if (f.args == arg_kind::int_value) {
        warn_of_coercion(f, p.args.value);
    }
    const selection opened = selection_for(f, m);
    if (!is_provided(f, opened, m)) {
        return kExitNotProvided;
    }
    take_log();  // the identity read that told the backend is not the call's
    call_result r = invoke(f, m.device, p.args);
    const bool failed = is_failure(f, r.value);
    // A failure explains itself: what the number means, and what the module
    // logged meanwhile (already shown with -v).
    std::vector<log_line> call_log = take_log();
    if (failed) {
        if (!log_shown()) {
            for (const log_line &l : call_log) {
                fprintf(stderr, "%s\n", brief(l).c_str());
            }
        }
        if (call_log.empty() && !is_errno_result(f, r.value) &&
            f.failure != failure_rule::identity_probe) {
            // Nothing failed that the module would log: the reply reads so.
            say("%s: %d is a failure value of its family, and the module logged "
                "nothing: the driver's reply reads as it (see tsctl doctor)",
                f.name, r.value);
        } else if (f.failure == failure_rule::identity_probe && r.value < -1) {
            // A negative identity is the open's error, or what the driver said.
            say("%s: %d (%s, if the open failed; else the identity the driver "
                "reported)",
                f.name, r.value, strerror(-r.value));
        } else if (is_errno_result(f, r.value)) {
            say("%s: %d (%s)", f.name, r.value, strerror(-r.value));
        }
    }
    const bool raw = reads_raw(f);
    if (r.has_data && !opt.output.empty() && !write_output(opt.output, r.data)) {
        return kExitOutput;
    }
    if (opt.json) {
        json_writer j;
        const bool shown = r.has_data && opt.output.empty();
        j.open()
            .field("field", f.name)
            .call_answer(r.value, failed, shown && !raw ? &r.data : nullptr,
                         shown && raw ? &r.data : nullptr);
        printf("%s\n", j.close().text().c_str());
    } else if (opt.output != "-") {
        printf("%d\n", r.value);
        if (r.has_data && opt.output.empty()) {
            if (raw) {
                hex_dump(r.data);
            } else {
                printf("%s\n", hex_list(r.data).c_str());
            }
        }
    }
    if (!failed && opt.verify) {
        return verify_write(f, p.args, m) ? kExitOk : kExitFailed;
    }
    return failed ? kExitFailed : kExitOk;
}

int run_list(const options &opt, loaded &m) {
    const selection opened = opened_selection(m);
    const gesture_if *table = opened.table;
    const char *backend = opened.backend;
    if (opt.json) {
        json_writer j;
        j.open().field("backend", table != nullptr ? backend : nullptr).key("fields").open_list();
        for (size_t i = 0; i < kFieldCount; i++) {
            const field &f = kFields[i];
            j.open()
                .field("number", f.number)
                .field("name", f.name)
                .field("arguments", usage_of(f))
                .field("filled", is_filled(f, table))
                .close();
        }
        printf("%s\n", j.close_list().close().text().c_str());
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
int run_status(const options &opt, loaded &m) {
    const int identity = m.device->get_touchpanel_id();
    const bool identity_failed = identity < 0;
    const gesture_if *table = nullptr;
    const char *backend = backend_name(m, identity, &table);
    json_writer json;
    json.open()
        .field("identity", identity)
        .field("identity_failed", identity_failed)
        .field("backend", table != nullptr ? backend : nullptr)
        .key("readers")
        .open();
    if (!opt.json) {
        printf("%-26s %d%s\n", "panel identity", identity, identity_failed ? "  (failed)" : "");
        printf("%-26s %s\n", "backend", backend);
    }
    for (size_t i = 0; i < kFieldCount; i++) {
        const field &f = kFields[i];
        if (!f.reader || f.failure == failure_rule::identity_probe || !is_filled(f, table)) {
            continue;
        }
        call_result r = invoke(f, m.device, call_args());
        const bool failed = is_failure(f, r.value);
        if (opt.json) {
            json.key(f.name).open().call_answer(r.value, failed, r.has_data ? &r.data : nullptr,
                                                nullptr);
            json.close();
        } else {
            printf("%-26s %d%s%s%s\n", f.name, r.value, r.has_data ? "  " : "",
                   r.has_data ? hex_list(r.data).c_str() : "", failed ? "  (failed)" : "");
        }
    }
    if (opt.json) {
        printf("%s\n", json.close().close().text().c_str());
    }
    return identity_failed ? kExitFailed : kExitOk;
}

// The stage scores come from the module's exported GetScore on the stage
// inputs, turned as the match score turns them; the score from the match
// score itself. The tool took only direction codes, so all three stages run.
// Every pair of a folder's signatures: a table, and with --svg a heat map.
int run_matrix(const options &opt, const plan &p,
               int (*match)(const uint8_t *, const uint8_t *, const void *, const void *)) {
    const size_t n = p.signatures.size();
    std::vector<std::vector<int>> scores(n, std::vector<int>(n, 0));
    for (size_t i = 0; i < n; i++) {
        for (size_t j = 0; j < n; j++) {
            scores[i][j] = match(p.signatures[i].data(), p.signatures[j].data(), nullptr, nullptr);
        }
    }
    take_log();
    if (opt.json) {
        json_writer j;
        j.open().key("files").open_list();
        for (const std::string &name : p.matrix_names) {
            j.value(name);
        }
        j.close_list().key("scores").open_list();
        for (const auto &row : scores) {
            j.open_list();
            for (int v : row) {
                j.value(v);
            }
            j.close_list();
        }
        printf("%s\n", j.close_list().close().text().c_str());
    } else {
        printf("%-20s", "first \\ second");
        for (const std::string &name : p.matrix_names) {
            printf(" %6.6s", name.c_str());
        }
        printf("\n");
        for (size_t i = 0; i < n; i++) {
            printf("%-20.20s", p.matrix_names[i].c_str());
            for (int v : scores[i]) {
                printf(" %6d", v);
            }
            printf("\n");
        }
    }
    if (!opt.svg.empty()) {
        const std::string svg = svg_of_matrix(p.matrix_names, scores);
        if (!write_output(opt.svg, {svg.begin(), svg.end()})) {
            return kExitOutput;
        }
    }
    return kExitOk;
}

int run_show(const options &opt, const plan &p) {
    const std::vector<point> path = signature_path(p.args.bytes);
    printf("%s", draw_text(path, 61, 25).c_str());
    printf(
        "S start, E end; code 1 drawn pointing right, each next code 20 degrees\n"
        "counter-clockwise (the driver does not define where code 1 points)\n");
    if (!opt.svg.empty()) {
        const std::string svg = svg_of(p.args.bytes);
        if (!write_output(opt.svg, {svg.begin(), svg.end()})) {
            return kExitOutput;
        }
    }
    return kExitOk;
}

int run_match(const options &opt, const plan &p, loaded &m) {
    using match_fn = int (*)(const uint8_t *, const uint8_t *, const void *, const void *);
    using score_fn = int (*)(const uint8_t *, const uint8_t *, int);
    auto match = reinterpret_cast<match_fn>(
        m.symbol("synaptics_touchscreen_user_define_gesture_GetMatchScore"));
    auto get_score = reinterpret_cast<score_fn>(m.symbol("GetScore"));
    if (match == nullptr || get_score == nullptr) {
        say("the module exports no match score");
        return kExitModule;
    }
    if (!p.signatures.empty()) {
        return run_matrix(opt, p, match);
    }
    const std::vector<uint8_t> &first = p.args.bytes;
    std::vector<uint8_t> down(first.size()), up(first.size());
    for (size_t i = 0; i < first.size(); i++) {
        down[i] = kivts::turned_down(first[i]);
        up[i] = kivts::turned_up(first[i]);
    }
    const int n = static_cast<int>(kivts::kSignatureLength);
    const uint8_t *second = p.args.second.data();
    const std::vector<int> stages = {get_score(first.data(), second, n),
                                     get_score(down.data(), second, n),
                                     get_score(up.data(), second, n)};
    const int score = match(first.data(), second, nullptr, nullptr);
    take_log();
    if (!opt.svg.empty()) {
        const int stage_scores[3] = {stages[0], stages[1], stages[2]};
        const std::string svg = svg_of_match(first, p.args.second, stage_scores, score);
        if (!write_output(opt.svg, {svg.begin(), svg.end()})) {
            return kExitOutput;
        }
    }
    if (opt.json) {
        json_writer j;
        j.open().key("stages").open_list();
        for (int stage : stages) {
            j.value(stage);
        }
        printf("%s\n", j.close_list().field("score", score).close().text().c_str());
    } else {
        for (size_t i = 0; i < stages.size(); i++) {
            printf("stage %zu  %d\n", i + 1, stages[i]);
        }
        printf("score    %d\n", score);
    }
    return kExitOk;
}

// The road of a typical request: enrol a gesture and match what the driver saw.
int run_demo(const std::string &sim_root, const std::vector<log_line> &open_log, loaded &m) {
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
