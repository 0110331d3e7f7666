// SPDX-License-Identifier: Apache-2.0
#include "tools/input/input.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include <libevdev/libevdev.h>
#include <linux/input.h>

#include "shared/text.h"

namespace tsctl {

touch_input::~touch_input() {
    if (dev != nullptr) {
        libevdev_free(dev);
    }
    if (fd >= 0) {
        close(fd);
    }
}

bool is_touch_screen(const libevdev *dev) {
    return libevdev_has_property(dev, INPUT_PROP_DIRECT) &&
           libevdev_has_event_code(dev, EV_ABS, ABS_MT_POSITION_X) &&
           libevdev_has_event_code(dev, EV_ABS, ABS_MT_POSITION_Y);
}

namespace {

// Opens one event device; false with why not.
bool open_event_device(const std::string &path, touch_input *out, std::string *why) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = strerror(errno);
        return false;
    }
    libevdev *dev = nullptr;
    if (int rc = libevdev_new_from_fd(fd, &dev); rc < 0) {
        *why = std::string("not an event device: ") + strerror(-rc);
        close(fd);
        return false;
    }
    out->fd = fd;
    out->dev = dev;
    out->path = path;
    return true;
}

// event0, event1, ... event10, in the kernel's order.
std::vector<std::string> event_devices() {
    std::vector<std::pair<long, std::string>> found;
    if (DIR *d = opendir(kInputFolder); d != nullptr) {
        while (const dirent *e = readdir(d)) {
            char *end = nullptr;
            if (strncmp(e->d_name, "event", 5) == 0 && e->d_name[5] != '\0') {
                const long n = strtol(e->d_name + 5, &end, 10);
                if (*end == '\0') {
                    found.emplace_back(n, std::string(kInputFolder) + "/" + e->d_name);
                }
            }
        }
        closedir(d);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (const auto &[n, path] : found) {
        paths.push_back(path);
    }
    return paths;
}

}  // namespace

bool open_touch_input(const std::string &path, touch_input *out, std::string *error) {
    std::string why;
    if (!path.empty()) {
        if (!open_event_device(path, out, &why)) {
            *error = "cannot open " + path + ": " + why;
            return false;
        }
        return true;
    }
    std::string looked;
    for (const std::string &candidate : event_devices()) {
        touch_input in;
        if (!open_event_device(candidate, &in, &why)) {
            looked += "\n  " + candidate + ": " + why;
            continue;
        }
        if (is_touch_screen(in.dev)) {
            std::swap(out->fd, in.fd);
            std::swap(out->dev, in.dev);
            out->path = candidate;
            return true;
        }
        looked += "\n  " + candidate + " \"" + kivts_shared::printable(libevdev_get_name(in.dev)) +
                  "\": no direct multi-touch positions";
    }
    *error = std::string("no touch screen among the event devices in ") + kInputFolder +
             (looked.empty() ? " (none there)" : ":" + looked) + "\n(give one with --input PATH)";
    return false;
}

std::string describe_input(const touch_input &in) {
    std::ostringstream s;
    s << '"' << kivts_shared::printable(libevdev_get_name(in.dev)) << '"';
    if (is_touch_screen(in.dev)) {
        s << ": direct touch";
        const int slots = libevdev_get_num_slots(in.dev);
        if (slots > 0) {
            s << ", " << slots << " slots";
        }
        const input_absinfo *x = libevdev_get_abs_info(in.dev, ABS_MT_POSITION_X);
        const input_absinfo *y = libevdev_get_abs_info(in.dev, ABS_MT_POSITION_Y);
        s << ", x " << x->minimum << ".." << x->maximum << ", y " << y->minimum << ".."
          << y->maximum;
    } else {
        s << ": not a touch screen (no direct multi-touch positions)";
    }
    return s.str();
}

std::string type_name(uint16_t type) {
    if (const char *name = libevdev_event_type_get_name(type)) {
        return name;
    }
    char hex[8];
    snprintf(hex, sizeof(hex), "%04x", type);
    return hex;
}

std::string code_name(uint16_t type, uint16_t code) {
    if (const char *name = libevdev_event_code_get_name(type, code)) {
        return name;
    }
    char hex[8];
    snprintf(hex, sizeof(hex), "%04x", code);
    return hex;
}

namespace {

// A type or code by its name or as hex digits; -1 for neither.
long number_or_name(const std::string &word, int type) {
    const int named =
        type < 0 ? libevdev_event_type_from_name(word.c_str())
                 : libevdev_event_code_from_name(static_cast<unsigned>(type), word.c_str());
    if (named >= 0) {
        return named;
    }
    char *end = nullptr;
    const long n = strtol(word.c_str(), &end, 16);
    return !word.empty() && *end == '\0' && n >= 0 && n <= 0xffff ? n : -1;
}

// Seconds, a dot, and up to six digits that count microseconds, as evemu
// reads them ("%lu.%06u"): "4017.250000", and "200.3674" for 200.003674.
// Seconds past kRecordingTimeMax are out of range (`range` set).
bool parse_time(const std::string &text, int64_t *usec, bool *range) {
    const size_t dot = text.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == text.size() ||
        text.size() - dot - 1 > 6 || text.find_first_not_of("0123456789.") != std::string::npos ||
        text.find('.', dot + 1) != std::string::npos) {
        return false;
    }
    // Digits counted before they are converted: no number here overflows.
    const size_t first = text.find_first_not_of('0');
    const size_t digits = first >= dot ? 0 : dot - first;
    int64_t seconds = digits > 12 ? -1 : strtoll(text.substr(0, dot).c_str(), nullptr, 10);
    if (seconds < 0 || seconds > kRecordingTimeMax) {
        *range = true;
        return false;
    }
    *usec = seconds * 1000000 + strtoll(text.substr(dot + 1).c_str(), nullptr, 10);
    return true;
}

// The words after a timed line's time: "[   47683.467340]
// /dev/input/event2: EV_ABS ABS_MT_POSITION_X 000001f4" as getevent -lt
// prints it, or "[  9629.230656] EV_ABS  ABS_MT_POSITION_X  632" and
// "[  9629.230656] SYN_REPORT" as tsctl events does.
std::vector<std::string> words_after_time(const std::string &line) {
    std::istringstream s(line.substr(line.find(']') + 1));
    std::vector<std::string> words;
    for (std::string word; s >> word;) {
        words.push_back(word);
    }
    return words;
}

// A watched reader's line of tsctl events: "get_detection = 31  (polled)".
bool is_reader_line(const std::vector<std::string> &words) {
    return words.size() >= 2 && words[1] == "=";
}

// Whether a timed line is tsctl events': no device's path, and a report
// alone or a value getevent never prints (it prints 8 hexadecimal digits,
// or a key's DOWN or UP): "632", "-1".
bool is_tsctl_line(const std::vector<std::string> &words) {
    if (words.empty() || words[0].back() == ':') {
        return false;
    }
    if (words.size() == 1) {
        return true;
    }
    const std::string &value = words.back();
    return words.size() == 3 && value != "DOWN" && value != "UP" &&
           (value.size() != 8 ||
            value.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos);
}

// One timed line; its value in decimal where the recording is tsctl's.
bool parse_getevent(const std::string &line, bool decimal, input_record *ev, std::string *device,
                    bool *range) {
    const size_t close = line.find(']');
    std::string time = line.substr(1, close - 1);
    time.erase(0, time.find_first_not_of(' '));
    std::vector<std::string> words = words_after_time(line);
    if (!words.empty() && words[0].back() == ':') {  // the device's path
        device->assign(words[0], 0, words[0].size() - 1);
        words.erase(words.begin());
    }
    if (decimal && words.size() == 1) {  // tsctl's "SYN_REPORT"
        words = {"EV_SYN", words[0], "0"};
    }
    if (!parse_time(time, &ev->usec, range) || words.size() != 3) {
        return false;
    }
    const std::string &type = words[0], &code = words[1], &value = words[2];
    const long t = number_or_name(type, -1);
    const long c = t < 0 ? -1 : number_or_name(code, static_cast<int>(t));
    if (t < 0 || c < 0) {
        return false;
    }
    ev->type = static_cast<uint16_t>(t);
    ev->code = static_cast<uint16_t>(c);
    char *end = nullptr;
    if (decimal) {
        errno = 0;
        const long v = strtol(value.c_str(), &end, 10);
        ev->value = static_cast<int32_t>(v);
        return end != value.c_str() && *end == '\0' && errno == 0 && v >= INT32_MIN &&
               v <= INT32_MAX;
    }
    if (value == "DOWN" || value == "UP") {  // -l names a key's 1 and 0
        ev->value = value == "DOWN";
        return true;
    }
    const unsigned long v = strtoul(value.c_str(), &end, 16);
    ev->value = static_cast<int32_t>(static_cast<uint32_t>(v));  // ffffffff is -1
    return *end == '\0' && v <= 0xffffffffUL;
}

// "E: 0.100000 0003 0035 0512"
bool parse_evemu(const std::string &line, input_record *ev, bool *range) {
    std::istringstream s(line.substr(2));
    std::string time, type, code, value, rest;
    s >> time >> type >> code >> value;
    if (!parse_time(time, &ev->usec, range) || value.empty() || ((s >> rest) && rest[0] != '#')) {
        return false;
    }
    char *end_type = nullptr, *end_code = nullptr, *end_value = nullptr;
    const unsigned long t = strtoul(type.c_str(), &end_type, 16);
    const unsigned long c = strtoul(code.c_str(), &end_code, 16);
    const long v = strtol(value.c_str(), &end_value, 10);
    ev->type = static_cast<uint16_t>(t);
    ev->code = static_cast<uint16_t>(c);
    ev->value = static_cast<int32_t>(v);
    return *end_type == '\0' && *end_code == '\0' && *end_value == '\0' && t <= 0xffff &&
           c <= 0xffff && v >= INT32_MIN && v <= INT32_MAX;
}

}  // namespace

bool parse_recording(const std::string &text, std::vector<input_record> *out, std::string *error,
                     std::vector<std::string> *notes) {
    struct read_event {
        input_record ev;
        int line;
        std::string device;  // empty where the line names none
    };
    std::vector<read_event> read;
    // The timed lines are getevent's (hex) or tsctl events' (decimal), one
    // or the other for the whole recording: any line of tsctl's tells.
    bool decimal = false;
    {
        std::istringstream scan(text);
        for (std::string line; std::getline(scan, line);) {
            if (line.size() > 2 && line[0] == '[' && line.find(']') != line.npos) {
                const std::vector<std::string> words = words_after_time(line);
                decimal = decimal || (!is_reader_line(words) && is_tsctl_line(words));
            }
        }
    }
    std::istringstream lines(text);
    std::string line;
    const auto at_line = [](int number) { return "line " + std::to_string(number); };
    for (int number = 1; std::getline(lines, line); number++) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        read_event r = {{0, 0, 0, 0}, number, ""};
        // An evemu event, not a device description's property line ("E: NAME=").
        const bool evemu = line.compare(0, 3, "E: ") == 0 && line.size() > 3 && isdigit(line[3]);
        const bool getevent = line.size() > 2 && line[0] == '[' && line.find(']') != line.npos;
        if (!evemu && !getevent) {
            continue;  // a device's description, "add device", a comment
        }
        if (!evemu && is_reader_line(words_after_time(line))) {
            continue;  // tsctl events --watch: a reader's answer, no event
        }
        bool range = false;
        if (!(evemu ? parse_evemu(line, &r.ev, &range)
                    : parse_getevent(line, decimal, &r.ev, &r.device, &range))) {
            *error = at_line(number) +
                     (range ? " has a time out of range (at most " +
                                  std::to_string(kRecordingTimeMax) + " s): "
                            : " is no event: ") +
                     kivts_shared::printable(line);
            return false;
        }
        if (!read.empty() && r.ev.usec < read.back().ev.usec) {
            *error = at_line(number) + " goes back in time: " + kivts_shared::printable(line);
            return false;
        }
        if (read.size() == kRecordingEventsMax) {
            *error =
                at_line(number) + ": more than " + std::to_string(kRecordingEventsMax) + " events";
            return false;
        }
        read.push_back(std::move(r));
    }
    // getevent names each event's device: the touch screen's are played,
    // the device of the first touch position, and the others said so.
    std::string played;
    for (const read_event &r : read) {
        if (!r.device.empty() && r.ev.type == EV_ABS &&
            (r.ev.code == ABS_MT_POSITION_X || r.ev.code == ABS_MT_POSITION_Y)) {
            played = r.device;
            break;
        }
    }
    for (const read_event &r : read) {
        if (played.empty() && !r.device.empty()) {
            played = r.device;
        }
    }
    struct left_out {
        std::string device;
        size_t count;
        int first_line;
    };
    std::vector<left_out> others;
    for (const read_event &r : read) {
        if (r.device.empty() || r.device == played) {
            out->push_back(r.ev);
            continue;
        }
        auto it = std::find_if(others.begin(), others.end(),
                               [&](const left_out &o) { return o.device == r.device; });
        if (it == others.end()) {
            others.push_back({r.device, 1, r.line});
        } else {
            it->count++;
        }
    }
    for (const left_out &o : others) {
        if (notes != nullptr) {
            notes->push_back(std::to_string(o.count) + " event" + (o.count == 1 ? "" : "s") +
                             " of " + kivts_shared::printable(o.device) + " (from " +
                             at_line(o.first_line) + ") not played: another device than " +
                             kivts_shared::printable(played) + ", the touch screen's");
        }
    }
    if (out->empty()) {
        *error = "no events (getevent -lt lines, tsctl events' lines or evemu E: lines)";
        return false;
    }
    // Played in real time: a recording that would take longer, or come
    // faster than an input device's reader keeps up with, is refused.
    const int64_t first = out->front().usec;
    size_t window = 0;  // the first event less than a second before this one
    size_t kept = 0;
    for (const read_event &r : read) {
        if (!r.device.empty() && r.device != played) {
            continue;
        }
        const input_record &ev = (*out)[kept];
        if (ev.usec - first > kRecordingSpanMax * 1000000) {
            *error = at_line(r.line) + " is " + std::to_string((ev.usec - first) / 1000000) +
                     " s after the first event: a recording plays at most " +
                     std::to_string(kRecordingSpanMax) + " s";
            return false;
        }
        while ((*out)[window].usec <= ev.usec - 1000000) {
            window++;
        }
        if (kept - window + 1 > kRecordingRateMax) {
            *error = at_line(r.line) + ": more than " + std::to_string(kRecordingRateMax) +
                     " events within one second, more than a reader keeps up with";
            return false;
        }
        kept++;
    }
    return true;
}

std::string evemu_text(const std::vector<input_record> &events, int64_t start_usec) {
    std::string text = "# EVEMU 1.3\n";
    const int64_t shift = events.empty() ? 0 : start_usec - events.front().usec;
    for (const input_record &ev : events) {
        const int64_t at = ev.usec + shift;
        char line[128];
        // umockdev reads microseconds with a leading zero as an octal
        // number; without one, it and evemu read the same count.
        snprintf(line, sizeof(line), "E: %" PRId64 ".%" PRId64 " %04x %04x %04d\t# %s %s\n",
                 at / 1000000, at % 1000000, ev.type, ev.code, ev.value, type_name(ev.type).c_str(),
                 code_name(ev.type, ev.code).c_str());
        text += line;
    }
    return text;
}

}  // namespace tsctl
