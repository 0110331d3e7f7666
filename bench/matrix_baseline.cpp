// SPDX-License-Identifier: Apache-2.0
// The floor of match --matrix DIR: the module's match score over every
// ordered pair of DIR's signatures, each call's log lines formatted and
// dropped, and the table printed, score by score, nothing else. Files are
// taken in name order, one signature each (hex bytes).
#include <dirent.h>
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <log/log.h>
#include <touchscreen.h>
#include "platform/hw_loader.h"

namespace {

void no_log(const __android_log_message *) {}

std::vector<uint8_t> read_signature(const std::string &path) {
    std::vector<uint8_t> bytes;
    FILE *f = fopen(path.c_str(), "r");
    if (f == nullptr) {
        return bytes;
    }
    unsigned v = 0;
    while (fscanf(f, "%x", &v) == 1) {
        bytes.push_back(static_cast<uint8_t>(v));
    }
    fclose(f);
    return bytes;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: matrix_baseline DIR\n");
        return 2;
    }
    const hw_module_t *module = nullptr;
    char error[512] = {};
    if (hw_module_load(KIVTS_MODULE_DIR, TOUCHSCREEN_HARDWARE_MODULE_ID, &module, error,
                       sizeof(error)) != 0) {
        fprintf(stderr, "matrix_baseline: %s\n", error);
        return 3;
    }
    using MatchFn = int (*)(const uint8_t *, const uint8_t *, const void *, const void *);
    auto match = reinterpret_cast<MatchFn>(
        dlsym(module->dso, "synaptics_touchscreen_user_define_gesture_GetMatchScore"));
    if (match == nullptr) {
        fprintf(stderr, "matrix_baseline: the module exports no match score\n");
        return 3;
    }
    __android_log_set_logger(no_log);

    std::vector<std::string> names;
    DIR *d = opendir(argv[1]);
    if (d == nullptr) {
        fprintf(stderr, "matrix_baseline: cannot open %s\n", argv[1]);
        return 3;
    }
    while (const dirent *e = readdir(d)) {
        if (e->d_name[0] != '.') {
            names.emplace_back(e->d_name);
        }
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    std::vector<std::vector<uint8_t>> sigs;
    for (const std::string &name : names) {
        sigs.push_back(read_signature(std::string(argv[1]) + "/" + name));
    }
    const size_t n = sigs.size();
    int rows_width = 14;
    for (const std::string &name : names) {
        rows_width = std::max(rows_width, static_cast<int>(name.size()));
    }
    printf("%-*s", rows_width, "first \\ second");
    for (const std::string &name : names) {
        printf("  %3s", name.c_str());
    }
    printf("\n");
    for (size_t i = 0; i < n; i++) {
        printf("%-*s", rows_width, names[i].c_str());
        for (size_t j = 0; j < n; j++) {
            printf("  %*d", static_cast<int>(std::max<size_t>(3, names[j].size())),
                   match(sigs[i].data(), sigs[j].data(), nullptr, nullptr));
        }
        printf("\n");
    }
    printf("match score 0 to 100, higher is closer\n");
    return 0;
}
