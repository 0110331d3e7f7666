// Every device field against the bare open + read or write + close of the
// same file with the same flags and size, side by side in one run. Runs where
// /sys is a private tmpfs (scripts/bench-fields): the real kernel answers.
#include <benchmark/benchmark.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "field_table.h"
#include "hw_loader.h"
#include "log.h"

namespace {

using kivts_fields::FieldCall;
using kivts_fields::Op;

const hw_module_t *module;
touchscreen_device *device;
std::string panel;

void drop_line(const __android_log_message *) {}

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

void module_call(benchmark::State &state, const FieldCall *row) {
    select_panel(row->panel);
    for (auto _ : state) {
        row->call(device);
    }
}

void bare_call(benchmark::State &state, const FieldCall *row) {
    const std::string path = std::string("/sys/touchscreen/") + row->node;
    char buf[128] = "1\n";
    for (auto _ : state) {
        int fd = open(path.c_str(), row->flags | O_CLOEXEC);
        if (row->op == Op::write) {
            benchmark::DoNotOptimize(write(fd, buf, row->size));
        } else if (row->op == Op::read) {
            benchmark::DoNotOptimize(read(fd, buf, row->size));
        } else {
            benchmark::DoNotOptimize(lseek(fd, 0, SEEK_SET));
            benchmark::DoNotOptimize(lseek(fd, 0, SEEK_END));
        }
        close(fd);
    }
}

// The console output, and then each field's time over the bare calls'.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") {
                continue;
            }
            std::string name = run.run_name.function_name;
            times_[name] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        double worst = 0;
        printf("\n%-28s %10s %10s %7s\n", "field", "module ns", "bare ns", "ratio");
        for (const FieldCall &row : kivts_fields::kFieldCalls) {
            auto m = times_.find(std::string("module/") + row.field);
            auto b = times_.find(std::string("bare/") + row.field);
            if (m == times_.end() || b == times_.end()) {
                continue;
            }
            double ratio = m->second / b->second;
            worst = ratio > worst ? ratio : worst;
            printf("%-28s %10.0f %10.0f %7.3f\n", row.field, m->second, b->second, ratio);
        }
        printf("worst ratio %.3f\n", worst);
    }

  private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char **argv) {
    struct stat st;
    if (stat("/sys/class", &st) == 0) {
        fprintf(stderr,
                "field_bench: /sys is the real sysfs; run it through scripts/bench-fields\n");
        return 3;
    }
    mkdir("/sys/touchscreen", 0755);
    mkdir("/sys/touchscreen/guest", 0755);
    for (const FieldCall &row : kivts_fields::kFieldCalls) {
        if (row.node != nullptr) {
            put(row.node, "12 34 56 78 9a bc de f0\n");
        }
    }
    char error[512] = {};
    if (hw_module_load(KIVTS_MODULE_DIR, TOUCHSCREEN_HARDWARE_MODULE_ID, &module, error,
                       sizeof(error)) != 0) {
        fprintf(stderr, "field_bench: %s\n", error);
        return 3;
    }
    __android_log_set_logger(drop_line);

    for (const FieldCall &row : kivts_fields::kFieldCalls) {
        if (row.node == nullptr) {
            continue;
        }
        benchmark::RegisterBenchmark((std::string("module/") + row.field).c_str(), module_call,
                                     &row);
        benchmark::RegisterBenchmark((std::string("bare/") + row.field).c_str(), bare_call, &row);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
