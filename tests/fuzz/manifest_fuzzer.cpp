// SPDX-License-Identifier: Apache-2.0
// Arbitrary bytes as a capture's manifest, read as --replay reads it: each
// is refused with a printable reason, or taken whole; what is taken, written
// again as capture writes it, reads back the same and writes the same text.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "tools/bringup/manifest.h"

namespace {

void check(bool ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "manifest_fuzzer: %s\n", what);
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > tsctl::kManifestMax) {
        return 0;  // refused unread
    }
    const std::string text(reinterpret_cast<const char *>(data), size);
    tsctl::manifest first;
    std::string error;
    if (!tsctl::read_manifest(text, &first, &error)) {
        check(!error.empty(), "a refusal without a reason");
        for (unsigned char c : error) {
            check(c >= 0x20 && c < 0x7f, "a refusal's reason with a byte no terminal shows");
        }
        return 0;
    }
    const std::string written = tsctl::manifest_text(first);
    tsctl::manifest second;
    check(tsctl::read_manifest(written, &second, &error), "a written manifest is refused");
    check(second == first, "a written manifest reads back otherwise");
    check(tsctl::manifest_text(second) == written, "a manifest read back writes otherwise");
    return 0;
}
