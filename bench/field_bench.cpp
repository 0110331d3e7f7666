// SPDX-License-Identifier: Apache-2.0
// Every device field against the bare open + read or write + close of the
// same file with the same flags and size, side by side in one run. Runs where
// /sys is a private tmpfs (scripts/bench-fields): the real kernel answers.
// With --attrfs the files are the simulated driver's filesystem's, mounted
// on /sys/touchscreen: the same comparison on the same files, through FUSE.
#include <benchmark/benchmark.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <log/log.h>
#ifdef KIVTS_BENCH_ATTRFS
#include "attrfs/attrfs.h"
#endif
#include "platform/hw_loader.h"
#include "shared/field_table.h"

namespace {

using kivts_fields::FieldCall;
using kivts_fields::Op;

const hw_module_t *module;
touchscreen_device *device;
std::string panel;
// A byte list as the driver replies with a whole signature: every code
// two hexadecimal digits, spaces between, a line end after the last.
std::string full_list;

void put(const std::string &node, const std::string &content) {
    std::string path = "/sys/touchscreen/" + node;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, content.data(), content.size()) < 0) {
        fprintf(stderr, "field_bench: cannot write %s: %s\n", path.c_str(), strerror(errno));
        exit(3);
    }
    close(fd);
}

// A device whose backend is the row's: opens cost an allocation and a probe,
// so they happen outside the timed loop.
void select_panel(const char *wanted) {
    if (panel == wanted) {
        return;
    }
    if (device != nullptr) {
        device->common.close(&device->common);
    }
    put("touchpanel_devices", std::string(wanted) + "\n");
    hw_device_t *header = nullptr;
    hw_module_open(module, "touchscreen", &header);
    device = reinterpret_cast<touchscreen_device *>(header);
    panel = wanted;
}

// The bare calls: open, one read or write (two seeks for a length), close.
void bare_call(const FieldCall &row, const char *path, char *buf) {
    int fd = open(path, row.flags() | O_CLOEXEC);
    if (row.op == Op::write) {
        benchmark::DoNotOptimize(write(fd, buf, row.transfer_size()));
    } else if (row.op == Op::read) {
        benchmark::DoNotOptimize(read(fd, buf, row.transfer_size()));
    } else {
        benchmark::DoNotOptimize(lseek(fd, 0, SEEK_SET));
        benchmark::DoNotOptimize(lseek(fd, 0, SEEK_END));
    }
    close(fd);
}

double now_ns() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e9 + t.tv_nsec;
}

// The middle of a run's call times: a call the machine delays (an
// interrupt, another job on the core) moves it by one place at most.
double median(std::vector<double> *times) {
    if (times->empty()) {
        return 0;
    }
    auto middle = times->begin() + static_cast<long>(times->size() / 2);
    std::nth_element(times->begin(), middle, times->end());
    return *middle;
}

// The field and its bare calls in turn, each timed on its own, so that the
// machine's drift falls on both alike; the order alternates too. Each side is
// the median of its calls: a shared machine's delays land on either side
// and would sway a sum by microseconds.
void field_against_bare(benchmark::State &state, const FieldCall *row) {
    select_panel(row->panel());
    // Put back the list a writer of the same file (set_signature) left
    // shorter over its start: the file keeps its old tail after the line end.
    if (row->node->reply == kivts::reply_kind::hex_list) {
        put(row->node_name(), full_list);
    }
    const std::string path = row->node->path;
    char buf[128] = "1\n";
    std::vector<double> module_times, bare_times;
    module_times.reserve(static_cast<size_t>(state.max_iterations));
    bare_times.reserve(static_cast<size_t>(state.max_iterations));
    bool module_first = true;
    for (auto _ : state) {
        double t0 = now_ns();
        if (module_first) {
            row->call(device);
        } else {
            bare_call(*row, path.c_str(), buf);
        }
        double t1 = now_ns();
        if (module_first) {
            bare_call(*row, path.c_str(), buf);
        } else {
            row->call(device);
        }
        double t2 = now_ns();
        module_times.push_back(module_first ? t1 - t0 : t2 - t1);
        bare_times.push_back(module_first ? t2 - t1 : t1 - t0);
        module_first = !module_first;
    }
    const double module_ns = median(&module_times), bare_ns = median(&bare_times);
    state.counters["module_ns"] = module_ns;
    state.counters["bare_ns"] = bare_ns;
    state.counters["ratio"] = bare_ns > 0 ? module_ns / bare_ns : 0;
}

// The console output, then one line per field from the medians.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                rows_.push_back({run.run_name.function_name, run.counters.at("module_ns"),
                                 run.counters.at("bare_ns"), run.counters.at("ratio")});
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        double worst = 0;
        printf("\n%-28s %10s %10s %7s\n", "field", "module ns", "bare ns", "ratio");
        for (const Row &row : rows_) {
            worst = row.ratio > worst ? row.ratio : worst;
            printf("%-28s %10.0f %10.0f %7.3f\n", row.name.c_str(), row.module_ns, row.bare_ns,
                   row.ratio);
        }
        printf("worst ratio %.3f\n", worst);
    }

  private:
    struct Row {
        std::string name;
        double module_ns, bare_ns, ratio;
    };
    std::vector<Row> rows_;
};

}  // namespace

#ifdef KIVTS_BENCH_ATTRFS
// The files as text attributes (binary ones for raw data) that show what
// was last stored, on the attribute filesystem.
attrfs::filesystem served;
std::mutex served_lock;
std::map<std::string, std::string> served_text;

bool serve_files(std::string *error) {
    mkdir("/sys/touchscreen", 0755);
    std::vector<std::string> names = {"touchpanel_devices"};
    for (const FieldCall &row : kivts_fields::kFieldCalls) {
        if (row.node != nullptr) {
            names.push_back(row.node_name());
        }
    }
    for (const std::string &name : names) {
        if (served_text.count(name) != 0) {
            continue;
        }
        served_text[name] = "";
        attrfs::attribute a;
        a.path = name;
        a.mode = 0666;
        const kivts::driver_node_desc *node = nullptr;
        for (const kivts::driver_node_desc &n : kivts::kDriverNodes) {
            node = name == n.name() ? &n : node;
        }
        if (node != nullptr && node->reply == kivts::reply_kind::raw) {
            a.type = attrfs::kind::binary;
            a.size = 256;
            a.read = [](char *buf, size_t count, off_t) {
                memset(buf, 0x5a, count);
                return static_cast<ssize_t>(count);
            };
            a.write = [](const char *, size_t count, off_t) { return static_cast<ssize_t>(count); };
        } else {
            a.show = [name](std::string *page) {
                std::lock_guard<std::mutex> hold(served_lock);
                *page = served_text[name];
                return 0;
            };
            a.store = [name](std::string_view text) -> ssize_t {
                std::lock_guard<std::mutex> hold(served_lock);
                served_text[name] = text;
                return static_cast<ssize_t>(text.size());
            };
        }
        if (!served.add(std::move(a), error)) {
            return false;
        }
    }
    return served.mount("/sys/touchscreen", attrfs::mount_options{}, error);
}
#else
bool serve_files(std::string *error) {
    *error = "--attrfs: built without the attribute filesystem (libfuse3-dev)";
    return false;
}
#endif

int main(int argc, char **argv) {
    struct stat st;
    if (stat("/sys/class", &st) == 0) {
        fprintf(stderr,
                "field_bench: /sys is the real sysfs; run it through scripts/bench-fields\n");
        return 3;
    }
    bool on_attrfs = false;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--attrfs") == 0) {
            on_attrfs = true;
            for (int j = i; j < argc; j++) {
                argv[j] = argv[j + 1];
            }
            argc--;
            break;
        }
    }
    std::string why;
    if (on_attrfs && !serve_files(&why)) {
        fprintf(stderr, "field_bench: %s\n", why.c_str());
        return 3;
    }
    mkdir("/sys/touchscreen", 0755);
    mkdir("/sys/touchscreen/guest", 0755);
    for (size_t i = 0; i < kivts::kSignatureLength; i++) {
        full_list += "5a ";
    }
    full_list.back() = '\n';
    for (const FieldCall &row : kivts_fields::kFieldCalls) {
        if (row.node != nullptr) {
            put(row.node_name(), row.node->reply == kivts::reply_kind::hex_list
                                     ? full_list
                                     : std::string("12 34 56 78 9a bc de f0\n"));
        }
    }
    char error[512] = {};
    if (hw_module_load(KIVTS_MODULE_DIR, TOUCHSCREEN_HARDWARE_MODULE_ID, &module, error,
                       sizeof(error)) != 0) {
        fprintf(stderr, "field_bench: %s\n", error);
        return 3;
    }
    // The formatting of a log line is the log library's work, not the
    // module's: lines are dropped before they are formatted.
    __android_log_set_minimum_priority(ANDROID_LOG_SILENT);

    for (const FieldCall &row : kivts_fields::kFieldCalls) {
        if (row.node == nullptr) {
            continue;
        }
        benchmark::RegisterBenchmark(row.field, field_against_bare, &row);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (device != nullptr) {
        device->common.close(&device->common);
    }
#ifdef KIVTS_BENCH_ATTRFS
    served.stop();
#endif
    return 0;
}
