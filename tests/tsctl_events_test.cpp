// SPDX-License-Identifier: Apache-2.0
// tsctl events against input devices that umockdev emulates: a phone's
// recorded devices and event scripts, and the simulated panels playing a
// gesture beside the attribute files the controller updates.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "gesture/backends.h"
#include "shared/files.h"
#include "tests/tsctl_runner.h"
#include "tools/device/fields.h"
#include "tools/input/input.h"
#include "tools/sim/play.h"

namespace {

using namespace tsctl_test;

const string kFixtures = INPUT_FIXTURES;
constexpr char kEmulator[] = "/usr/bin/umockdev-run";
// A tool that waits for events that never come is stopped, not waited for.
constexpr char kTimeout[] = "/usr/bin/timeout";

// The phone's three event devices, the touch screen's script played, and
// tsctl run among them.
Outcome on_phone(const Args &tsctl_args, const Args &scripts = {"/dev/input/event3=swipe.events"}) {
    Args args = {"20", kEmulator, "-d", kFixtures + "/phone.umockdev"};
    for (const char *device : {"/dev/input/event0=touchpad.ioctl", "/dev/input/event1=keys.ioctl",
                               "/dev/input/event3=touch.ioctl"}) {
        const string d = device;
        args.insert(args.end(), {"-i", d.substr(0, d.find('=') + 1) + kFixtures + "/" +
                                           d.substr(d.find('=') + 1)});
    }
    for (const string &s : scripts) {
        args.insert(args.end(), {"-e", s.substr(0, s.find('=') + 1) + kFixtures + "/" +
                                           s.substr(s.find('=') + 1)});
    }
    args.push_back("--");
    args.push_back(TSCTL_PATH);
    args.insert(args.end(), tsctl_args.begin(), tsctl_args.end());
    return run(args, "", {}, {false, kTimeout});
}

struct Line {
    double time;
    string what;  // "EV_KEY KEY_WAKEUP 1", "SYN_REPORT", "get_detection = 31"
    string seen;  // a reader's: first, polled, notified
};

std::vector<Line> timeline(const string &out) {
    static const std::regex event(R"(^\[ *(\d+\.\d{6})\] (\S+)(?: +(\S+) +(-?\d+))?$)");
    static const std::regex reader(R"(^\[ *(\d+\.\d{6})\] (\w+ = [^(]*[^ (])  \((\w+).*\)$)");
    std::vector<Line> lines;
    std::istringstream in(out);
    string text;
    std::smatch m;
    while (std::getline(in, text)) {
        if (std::regex_match(text, m, reader)) {
            lines.push_back({stod(m[1]), m[2], m[3]});
        } else if (std::regex_match(text, m, event)) {
            lines.push_back({stod(m[1]),
                             m[3].matched ? string(m[2]) + " " + string(m[3]) + " " + string(m[4])
                                          : string(m[2]),
                             ""});
        } else {
            ADD_FAILURE() << "not a timeline line: " << text;
        }
    }
    return lines;
}

std::vector<string> whats(const std::vector<Line> &lines) {
    std::vector<string> out;
    for (const Line &l : lines) {
        out.push_back(l.what);
    }
    return out;
}

// The script's events as tsctl names them.
const std::vector<string> kSwipe = {"EV_ABS ABS_MT_SLOT 0",
                                    "EV_ABS ABS_MT_TRACKING_ID 7",
                                    "EV_ABS ABS_MT_POSITION_X 720",
                                    "EV_ABS ABS_MT_POSITION_Y 2400",
                                    "EV_KEY BTN_TOUCH 1",
                                    "SYN_REPORT",
                                    "EV_ABS ABS_MT_POSITION_Y 2200",
                                    "SYN_REPORT",
                                    "EV_ABS ABS_MT_POSITION_X 722",
                                    "EV_ABS ABS_MT_POSITION_Y 1900",
                                    "SYN_REPORT",
                                    "EV_ABS ABS_MT_TRACKING_ID -1",
                                    "EV_KEY BTN_TOUCH 0",
                                    "SYN_REPORT",
                                    "EV_KEY KEY_WAKEUP 1",
                                    "SYN_REPORT",
                                    "EV_KEY KEY_WAKEUP 0",
                                    "SYN_REPORT"};

class Events : public Tsctl {};

// The input emulator is the host's umockdev-run, which writes the host's
// input events (24 bytes); a 32-bit tool under qemu reads the kernel's
// 16-byte ones, so its tests run on 64-bit builds only.
class EmulatedInput : public Tsctl {
  protected:
    void SetUp() override {
        if (!simulated_input_readable()) {
            GTEST_SKIP() << "the host's umockdev-run writes 64-bit input events";
        }
        Tsctl::SetUp();
    }
};

TEST_F(EmulatedInput, NamesTheTouchScreensEventsInOrderWithTheirTimes) {
    const Outcome r = on_phone({"events", "--count", "18"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The touch pad (no direct touches) and the keys come first; the touch
    // screen is found by what it reports.
    EXPECT_NE(r.err.find("/dev/input/event3 \"phone-touchscreen\": direct touch, 10 slots, "
                         "x 0..1439, y 0..3199"),
              string::npos)
        << r.err;
    const std::vector<Line> lines = timeline(r.out);
    EXPECT_EQ(whats(lines), kSwipe);
    ASSERT_EQ(lines.size(), kSwipe.size());
    EXPECT_DOUBLE_EQ(lines.front().time, 4017.25);
    EXPECT_DOUBLE_EQ(lines.back().time, 4017.69);
    for (size_t i = 1; i < lines.size(); i++) {
        EXPECT_GE(lines[i].time, lines[i - 1].time) << i;
    }

    // --count stops after that many events, whatever else comes.
    EXPECT_EQ(whats(timeline(on_phone({"events", "--count", "5"}).out)),
              std::vector<string>(kSwipe.begin(), kSwipe.begin() + 5));
}

TEST_F(EmulatedInput, JsonIsOneObjectALine) {
    const Outcome r = on_phone({"events", "--count", "18", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::regex object(
        R"re(^\{"time":(\d+\.\d{6}),"type":"(EV_[A-Z]+)","code":"([A-Z_0-9]+)","value":(-?\d+)\}$)re");
    std::istringstream in(r.out);
    string line;
    std::vector<string> seen;
    std::smatch m;
    while (std::getline(in, line)) {
        ASSERT_TRUE(std::regex_match(line, m, object)) << line;
        seen.push_back(m[2] == "EV_SYN" ? string(m[3])
                                        : string(m[2]) + " " + string(m[3]) + " " + string(m[4]));
    }
    EXPECT_EQ(seen, kSwipe);
}

// A SIGINT ends events by that signal, as it ends watch. umockdev-run, which
// runs it among the phone's devices, exits with the number of the signal
// that ended its command; a command that caught it and exited 130 gives 130.
TEST_F(EmulatedInput, ASigintEndsEventsByTheSignal) {
    std::vector<string> words = {kEmulator,
                                 "-d",
                                 kFixtures + "/phone.umockdev",
                                 "-i",
                                 "/dev/input/event1=" + kFixtures + "/keys.ioctl",
                                 "--",
                                 TSCTL_PATH,
                                 "events",
                                 "--input",
                                 "/dev/input/event1"};
    const pid_t emulator = fork();
    if (emulator == 0) {
        std::vector<char *> argv;
        for (string &w : words) {
            argv.push_back(w.data());
        }
        argv.push_back(nullptr);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execv(kEmulator, argv.data());
        _exit(127);
    }
    ASSERT_GT(emulator, 0);
    // The tool, once it catches SIGINT (what /proc says it catches): a
    // signal before its handler would end it by the signal anyway.
    auto catching_tool = [&]() -> pid_t {
        for (const auto &task :
             std::filesystem::directory_iterator("/proc/" + std::to_string(emulator) + "/task")) {
            std::ifstream children(task.path() / "children");
            for (pid_t child; children >> child;) {
                std::ifstream status("/proc/" + std::to_string(child) + "/status");
                string line;
                while (std::getline(status, line)) {
                    if (line.rfind("SigCgt:", 0) == 0 &&
                        (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGINT - 1))) != 0) {
                        return child;
                    }
                }
            }
        }
        return 0;
    };
    pid_t tool = 0;
    for (int i = 0; i < 2000 && tool == 0; i++) {  // at most 20 s
        tool = catching_tool();
        if (tool == 0) {
            usleep(10000);
        }
    }
    if (tool == 0) {
        kill(emulator, SIGKILL);
    } else {
        kill(tool, SIGINT);
    }
    int status = 0;
    ASSERT_EQ(waitpid(emulator, &status, 0), emulator);
    ASSERT_NE(tool, 0) << "events never caught SIGINT";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == SIGINT) << status;
}

TEST_F(EmulatedInput, InputChoosesTheDeviceAndAMissingOneIsAnError) {
    const Outcome keys = on_phone({"events", "--input", "/dev/input/event1", "--count", "4"},
                                  {"/dev/input/event1=power.events"});
    ASSERT_EQ(keys.status, 0) << keys.err;
    EXPECT_EQ(whats(timeline(keys.out)), (std::vector<string>{"EV_KEY KEY_POWER 1", "SYN_REPORT",
                                                              "EV_KEY KEY_POWER 0", "SYN_REPORT"}));
    EXPECT_NE(keys.err.find("\"gpio-keys\": not a touch screen"), string::npos) << keys.err;

    const Outcome missing = on_phone({"events", "--input", "/dev/input/event9"});
    EXPECT_EQ(missing.status, 3);
    EXPECT_NE(missing.err.find("cannot open /dev/input/event9: No such file"), string::npos)
        << missing.err;

    // Nothing emulated: no event device at all on this host, or a real one
    // that is no touch screen; either way no touch screen is found here.
    const Outcome none =
        run({"events", "--input", kFixtures + "/swipe.events"}, "", {}, {false, ""});
    EXPECT_EQ(none.status, 3);
    EXPECT_NE(none.err.find("not an event device"), string::npos) << none.err;
}

// The simulated panel's runs cannot flake: what they check is the plan's,
// not the machine's timing. The events carry the stamps planned for them,
// whenever umockdev-run gets to write them; the controller's files change
// after the touch up's frame has been read and before any event stamped
// after the recognition is shown; the run ends with the last played event,
// not at a time; and no event is stamped in a second whose lowest byte is a
// space, which umockdev-run would cut from the event (see
// PlayedEvents.NoneIsStampedInASecondEndingInASpace).
TEST_F(EmulatedInput, SimulatedPanelPlaysAGestureBesideTheControllersFiles) {
    struct Case {
        const char *panel;
        std::vector<string> watched;
        string recognised;  // the line that says the controller recognised it
    };
    const Case cases[] = {
        {"23", {"get_detection", "get_signature"}, "get_detection = 31"},
        {"28", {"get_template_detection", "get_detection_index"}, "get_detection_index = 3"},
        {"41", {}, ""},  // no recognition files: the key alone
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.panel);
        Args args = {"--sim", c.panel, "events"};
        if (!c.watched.empty()) {
            args.push_back("--watch");
            args.insert(args.end(), c.watched.begin(), c.watched.end());
        }
        const double started = static_cast<double>(tsctl::monotonic_usec()) / 1e6;
        const Outcome r = run(args);
        const double ended = static_cast<double>(tsctl::monotonic_usec()) / 1e6;
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<Line> lines = timeline(r.out);
        const std::vector<string> all = whats(lines);
        auto at = [&](const string &what) {
            return std::find(all.begin(), all.end(), what) - all.begin();
        };
        const auto down = at("EV_KEY BTN_TOUCH 1"), up = at("EV_KEY BTN_TOUCH 0"),
                   key = at("EV_KEY KEY_WAKEUP 1");
        ASSERT_LT(key, static_cast<long>(all.size())) << r.out;
        EXPECT_LT(down, up);
        EXPECT_LT(up, key);
        // Each reader's first answer comes before the touch; the
        // controller's recognition between the touch up and the key.
        for (const string &field : c.watched) {
            const auto first = std::find_if(lines.begin(), lines.end(), [&](const Line &l) {
                return l.what.rfind(field + " = ", 0) == 0;
            });
            ASSERT_NE(first, lines.end()) << field;
            EXPECT_EQ(first->seen, "first");
            EXPECT_LT(first - lines.begin(), down) << field;
        }
        if (!c.recognised.empty()) {
            const auto recognised = at(c.recognised);
            EXPECT_GT(recognised, up) << r.out;
            EXPECT_LT(recognised, key) << r.out;
            // The driver notifies its recognition files, as sysfs_notify does.
            EXPECT_EQ(lines[recognised].seen, "notified");
        }
        // The played events run on the clock the readers are timed on.
        for (size_t i = 1; i < lines.size(); i++) {
            if (lines[i].seen.empty() && lines[i - 1].seen.empty()) {
                EXPECT_GE(lines[i].time, lines[i - 1].time) << i;
            }
        }
        // Every line is timed within the run, on this test's monotonic clock:
        // a reader when it is called; an event as planned once the run has
        // started, and no later than it is read, since the emulator plays the
        // events from its own start after their gaps (in whole milliseconds,
        // a gap may lose less than one). How late the re-run starts is the
        // machine's: a reader may well be timed after the touch.
        const double rounded = 0.001 * static_cast<double>(lines.size());
        for (const Line &l : lines) {
            EXPECT_GE(l.time, started) << l.what;
            EXPECT_LE(l.time, l.seen.empty() ? ended + rounded : ended) << l.what;
        }
        if (!c.watched.empty()) {
            ASSERT_LT(at(c.watched[0] + " = 0"), static_cast<long>(all.size())) << r.out;
        }
        // The wake key follows the touch up by the plan's gap.
        EXPECT_NEAR(lines[key].time - lines[up].time, 0.4, 1e-6);
    }
}

TEST_F(EmulatedInput, SimulatedPanelPlaysAPhonesRecording) {
    for (const char *recording : {"swipe.getevent", "swipe.events"}) {
        SCOPED_TRACE(recording);
        const Outcome r = run({"--sim", "23", "events", "--play", kFixtures + "/" + recording,
                               "--watch", "get_detection"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<Line> events;
        for (const Line &l : timeline(r.out)) {
            if (l.seen.empty()) {
                events.push_back(l);
            }
        }
        EXPECT_EQ(whats(events), kSwipe);
        ASSERT_EQ(events.size(), kSwipe.size());
        // Moved onto this host's clock, the recorded gaps kept.
        EXPECT_NEAR(events.back().time - events.front().time, 0.44, 1e-6);
        EXPECT_NE(r.out.find("get_detection = 31  (notified)"), string::npos) << r.out;
    }
}

// What tsctl events prints plays back with --play as the same events, the
// gaps kept: a recording made by the tool is one it can replay. Its
// readers' lines are left out.
TEST_F(EmulatedInput, ItsOwnOutputPlaysBackIdentically) {
    const Outcome recorded = run({"--sim", "23", "events", "--watch", "get_detection"});
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    const string file = dir_ + "/gesture.tsctl";
    std::ofstream(file) << recorded.out;
    const Outcome played = run({"--sim", "23", "events", "--play", file});
    ASSERT_EQ(played.status, 0) << played.err;
    auto events = [](const string &out) {
        std::vector<Line> lines;
        for (const Line &l : timeline(out)) {
            if (l.seen.empty()) {
                lines.push_back(l);
            }
        }
        return lines;
    };
    const std::vector<Line> a = events(recorded.out), b = events(played.out);
    ASSERT_GT(a.size(), 20u);
    EXPECT_EQ(whats(b), whats(a));
    ASSERT_EQ(b.size(), a.size());
    // A lifted touch's -1 and the positions read as printed, in decimal.
    EXPECT_NE(std::find(whats(b).begin(), whats(b).end(), "EV_ABS ABS_MT_TRACKING_ID -1"),
              whats(b).end());
    for (size_t i = 1; i < a.size(); i++) {
        EXPECT_NEAR(b[i].time - b[0].time, a[i].time - a[0].time, 1e-6) << i;
    }
}

// A reader the engines serve from different files is followed in the file
// of the panel's backend: get_gesture_enable in the guest engine's or GTP's.
TEST_F(EmulatedInput, WatchedReaderFollowsTheSelectedBackendsFile) {
    const tsctl::field *f = tsctl::find_field("get_gesture_enable");
    ASSERT_NE(f, nullptr);
    int followed = 0;
    for (const kivts::backend_desc &b : kivts::kBackends) {
        const kivts::driver_node_desc *file = nullptr;
        for (const kivts::driver_node_desc *node : f->nodes) {
            file = node != nullptr && b.uses(*node) ? node : file;
        }
        if (file == nullptr) {
            continue;
        }
        SCOPED_TRACE(b.identity_text);
        const Outcome r = run(
            {"--sim", b.identity_text, "events", "--count", "1", "--watch", "get_gesture_enable"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(string("get_gesture_enable: ") + file->path + " polled"), string::npos)
            << r.err;
        followed++;
    }
    EXPECT_GE(followed, 2);
}

// The system calls of the re-run that tsctl --sim starts, as strace names
// them: lines of the last process that executed the tool.
std::vector<string> rerun_calls(const string &trace_file) {
    std::ifstream in(trace_file);
    std::vector<std::pair<string, string>> lines;  // pid, call
    string pid, text, rerun;
    while (in >> pid && std::getline(in, text)) {
        if (text.find(string("execve(\"") + TSCTL_PATH + "\"") != string::npos) {
            rerun = pid;
        }
        lines.push_back({pid, text});
    }
    std::vector<string> calls;
    for (const auto &[who, call] : lines) {
        if (who == rerun) {
            calls.push_back(call);
        }
    }
    return calls;
}

// Readers followed every 10 ms cost a wait each: no poll returns at once
// for a deadline less than a millisecond away, and the calls' time limit is
// one thread for the whole run, not one per call.
TEST_F(EmulatedInput, FollowedReadersWaitAndStartOneThread) {
    if (system("command -v strace >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "strace is not installed";
    }
    const string trace = dir_ + "/trace";
    // LeakSanitizer, in a sanitized build, cannot work under a tracer.
    const Outcome r = run(
        {"-f", "-qq", "-o", trace, "-e", "trace=execve,poll,ppoll,clone,clone3", TSCTL_PATH,
         "--sim", "23", "events", "--watch", "get_detection", "get_signature", "--interval", "10"},
        "", {{"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}},
        {false, "/usr/bin/strace"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<string> calls = rerun_calls(trace);
    static const std::regex at_once(R"(poll\(.*, (0|\{tv_sec=0, tv_nsec=0\})( <unfinished|\)))");
    size_t polls = 0, polls_at_once = 0, threads = 0;
    string first_at_once;
    for (const string &call : calls) {
        if (call.find("poll(") != string::npos) {
            polls++;
            if (std::regex_search(call, at_once) && polls_at_once++ == 0) {
                first_at_once = call;
            }
        }
        threads += call.find("CLONE_THREAD") != string::npos;
    }
    EXPECT_EQ(polls_at_once, 0u) << first_at_once;
    EXPECT_GT(polls, 0u) << "no poll traced";
    // Under qemu's user-mode emulation the emulator starts a thread of its
    // own in the process (its RCU thread), which strace sees too.
    EXPECT_EQ(threads, getenv("KIVTS_UNDER_EMULATION") != nullptr ? 2u : 1u);
    EXPECT_NE(r.out.find("get_detection = 31  ("), string::npos) << r.out;
}

// The events as planned for runs started at several times: the touch a
// second after the start, the recognition 150 ms after the touch up, the
// end marker last, and no event stamped in a second whose lowest byte is a
// space (288 s is 0x120), the recorded gaps kept.
TEST(PlayedEvents, NoneIsStampedInASecondEndingInASpace) {
    constexpr int64_t s = 1000000;
    std::vector<tsctl::input_record> swipe, long_one;
    string error;
    ASSERT_TRUE(tsctl::parse_recording(kivts_shared::read_file(kFixtures + "/swipe.getevent"),
                                       &swipe, &error))
        << error;
    // Ten minutes, two blank seconds in them whenever played.
    for (int64_t t : {0, 187, 443, 600}) {
        long_one.push_back({t * s, EV_KEY, BTN_TOUCH, t < 600});
        long_one.push_back({t * s, EV_SYN, SYN_REPORT, 0});
    }
    const struct {
        int64_t now;
        const std::vector<tsctl::input_record> *recording;  // null: the drawn gesture
        int64_t touch;                                      // the first touch's stamp
        bool gaps_kept;
    } cases[] = {
        {1000 * s, nullptr, 1001 * s, true},                  // no blank second near
        {1000 * s, &swipe, 1001 * s, true},                   //
        {287 * s + s / 2, nullptr, 289 * s, true},            // the touch would be in 288
        {286 * s + 900000, nullptr, 289 * s, true},           // the key or the end would be
        {286 * s + 900000, &swipe, 289 * s, true},            //
        {288 * s + 300000, nullptr, 289 * s + 300000, true},  // only the start is
        {100 * s, &long_one, 101 * s, false},                 // 288 and 544 s
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.now) + (c.recording == nullptr ? " drawn" : " recorded"));
        const std::vector<tsctl::input_record> recording =
            c.recording != nullptr ? *c.recording : std::vector<tsctl::input_record>{};
        tsctl::play_marks marks;
        const std::vector<tsctl::input_record> events =
            tsctl::played_events(recording, c.now, &marks);
        ASSERT_GE(events.size(), 3u);
        for (const tsctl::input_record &ev : events) {
            EXPECT_NE((ev.usec / s) & 0xff, 0x20) << ev.usec;
        }
        EXPECT_LE(events.front().usec, c.now);
        EXPECT_GT(events.front().usec, c.now - s);
        EXPECT_EQ(events[1].usec, c.touch);
        for (size_t i = 1; i < events.size(); i++) {
            EXPECT_GE(events[i].usec, events[i - 1].usec) << i;
        }
        if (c.gaps_kept && c.recording != nullptr) {
            for (size_t i = 0; i < c.recording->size(); i++) {
                EXPECT_EQ(events[i + 1].usec - events[1].usec,
                          (*c.recording)[i].usec - c.recording->front().usec)
                    << i;
            }
        }
        // The touch up, its recognition, and the end marker after both.
        const auto up = std::find_if(events.begin(), events.end(), [&](const auto &ev) {
            return ev.type == EV_KEY && ev.code == BTN_TOUCH && ev.value == 0;
        });
        ASSERT_NE(up, events.end());
        EXPECT_EQ(marks.lifted_usec, up->usec);
        EXPECT_EQ(marks.recognised_usec, marks.lifted_usec + 150000);
        EXPECT_TRUE(
            tsctl::is_play_end(events.back().type, events.back().code, events.back().value));
        EXPECT_EQ(marks.end_usec, events.back().usec);
        EXPECT_GT(marks.end_usec, marks.recognised_usec);
        EXPECT_GT(marks.end_usec, events[events.size() - 2].usec);
        if (c.recording == nullptr) {
            EXPECT_EQ(events[events.size() - 3].code, KEY_WAKEUP);
        }
    }
    // The marks reach the re-run as text.
    tsctl::play_marks back;
    ASSERT_TRUE(tsctl::parse_play_marks(
        tsctl::play_marks_text({1, 2, 3, "/tmp/a b/sys/touchscreen/"}).c_str(), &back));
    EXPECT_EQ(back.lifted_usec, 1);
    EXPECT_EQ(back.recognised_usec, 2);
    EXPECT_EQ(back.end_usec, 3);
    EXPECT_EQ(back.root, "/tmp/a b/sys/touchscreen/");
    EXPECT_FALSE(tsctl::parse_play_marks("1 2 3 ", &back));
    EXPECT_FALSE(tsctl::parse_play_marks(nullptr, &back));
}

TEST_F(Events, UsageErrorsCallNothing) {
    const struct {
        Args args;
        const char *message;
    } cases[] = {
        {{"events", "get_detection"}, "events takes no arguments but --watch's readers"},
        {{"events", "--watch"}, "--watch needs one or more reader fields"},
        {{"events", "--watch", "set_index"}, "--watch: set_index is not a reader"},
        {{"events", "--watch", "no_such_field"}, "--watch: no field no_such_field"},
        {{"events", "--play", kFixtures + "/swipe.events"}, "--play goes with --sim PANEL"},
        {{"--sim", "23", "events", "--play", kFixtures + "/phone.umockdev"},
         "no events (getevent -lt lines, tsctl events' lines or evemu E: lines)"},
        {{"--sim", "23", "events", "--play", kFixtures + "/nothing-here"},
         "nothing-here: No such file or directory"},
        {{"--sim", "23", "events", "--input", "/dev/input/event0"},
         "the simulated panel has one input device of its own"},
        {{"--replay", dir_ + "/capture", "events"}, "a capture holds no input device"},
        {{"watch", "get_index", "--watch"}, "--watch, --input and --play go with events"},
    };
    ASSERT_TRUE(kivts_shared::make_parents(dir_ + "/capture/sys/touchscreen/x"));
    for (const auto &c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(Recordings, GeteventAndEvemuTextsReadAsTheSameEvents) {
    std::vector<tsctl::input_record> from_getevent, from_evemu;
    string error;
    ASSERT_TRUE(tsctl::parse_recording(kivts_shared::read_file(kFixtures + "/swipe.getevent"),
                                       &from_getevent, &error))
        << error;
    ASSERT_TRUE(tsctl::parse_recording(kivts_shared::read_file(kFixtures + "/swipe.events"),
                                       &from_evemu, &error))
        << error;
    ASSERT_EQ(from_getevent.size(), 18u);
    ASSERT_EQ(from_evemu.size(), from_getevent.size());
    for (size_t i = 0; i < from_evemu.size(); i++) {
        EXPECT_EQ(from_evemu[i].usec, from_getevent[i].usec) << i;
        EXPECT_EQ(from_evemu[i].type, from_getevent[i].type) << i;
        EXPECT_EQ(from_evemu[i].code, from_getevent[i].code) << i;
        EXPECT_EQ(from_evemu[i].value, from_getevent[i].value) << i;
    }
    // Written back as evemu, moved in time, it reads as the same events.
    std::vector<tsctl::input_record> again;
    ASSERT_TRUE(tsctl::parse_recording(tsctl::evemu_text(from_evemu, 5000000), &again, &error));
    ASSERT_EQ(again.size(), from_evemu.size());
    EXPECT_EQ(again.front().usec, 5000000);
    EXPECT_EQ(again.back().usec - again.front().usec, 440000);
    EXPECT_EQ(again[11].value, -1);  // the lifted touch's tracking id
    // tsctl events' own lines read in decimal, beside its readers' lines;
    // getevent's in hex, with the device's path or without.
    std::vector<tsctl::input_record> own;
    ASSERT_TRUE(
        tsctl::parse_recording("[  9629.230656] get_detection = 0  (first)\n"
                               "[  9629.230656] EV_ABS  ABS_MT_POSITION_X      632\n"
                               "[  9629.230656] EV_ABS  ABS_MT_TRACKING_ID     -1\n"
                               "[  9629.230656] EV_ABS  ABS_MT_POSITION_Y      10000000\n"
                               "[  9629.230656] SYN_REPORT\n",
                               &own, &error))
        << error;
    ASSERT_EQ(own.size(), 4u);
    EXPECT_EQ(own[0].value, 632);
    EXPECT_EQ(own[1].value, -1);
    EXPECT_EQ(own[2].value, 10000000);
    EXPECT_EQ(own[3].type, EV_SYN);
    EXPECT_EQ(own[3].code, SYN_REPORT);
    std::vector<tsctl::input_record> hex;
    ASSERT_TRUE(tsctl::parse_recording(
        "[   47683.467340] /dev/input/event2: EV_ABS       ABS_MT_POSITION_X    00000278\n"
        "[   47683.467340] /dev/input/event2: EV_SYN       SYN_REPORT           00000000\n",
        &hex, &error))
        << error;
    ASSERT_EQ(hex.size(), 2u);
    EXPECT_EQ(hex[0].value, 632);

    // Microseconds with leading zeros are written without them, so that a
    // reader taking "003674" as octal cannot misread them.
    const string written = tsctl::evemu_text({{200003674, 3, 0x35, 1}}, 200003674);
    EXPECT_NE(written.find("E: 200.3674 0003 0035 0001"), string::npos) << written;

    const struct {
        const char *text;
        const char *error;
    } bad[] = {
        {"[  1.000000] EV_ABS ABS_NO_SUCH 00000001\n", "line 1 is no event"},
        {"# EVEMU 1.3\nE: 2.000000 0003 0035 12\nE: 1.000000 0003 0035 13\n",
         "line 3 goes back in time"},
        {"E: 1.0000000 0003 0035 12\n", "line 1 is no event"},
        {"[  1.000000] EV_KEY BTN_TOUCH SIDEWAYS\n", "line 1 is no event"},
        {"add device 1: /dev/input/event1\n", "no events"},
    };
    for (const auto &b : bad) {
        std::vector<tsctl::input_record> events;
        error.clear();
        EXPECT_FALSE(tsctl::parse_recording(b.text, &events, &error)) << b.text;
        EXPECT_EQ(error.rfind(b.error, 0), 0u) << error;
    }
}

}  // namespace
