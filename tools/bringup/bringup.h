// SPDX-License-Identifier: Apache-2.0
// Bring-up: every attribute file checked, or read once into a tree.
#ifndef KIVTS_TOOLS_BRINGUP_BRINGUP_H
#define KIVTS_TOOLS_BRINGUP_BRINGUP_H

#include <string>

#include "shared/handles.h"
#include "tools/cli/options.h"
#include "tools/cli/stop.h"
#include "tools/device/module.h"
#include "tools/plan/plan.h"

namespace tsctl {

// `root` is where the driver's tree is: empty on a device, the simulated
// or replayed tree's folder otherwise.
int run_doctor(const options &opt, const std::string &root, loaded_module &m);
int run_capture(const options &opt, const run_plan &p, const std::string &root, loaded_module &m);

// A folder the tool makes itself where others may write: the folder above
// it, its name there, and the hidden name (only this user may enter) it is
// filled under before it is renamed into place.
struct capture_place {
    kivts_shared::handle parent;
    std::string name;
    std::string building;
    kivts_shared::handle folder;  // the hidden folder, while it is filled
};

// The folder above DIR and DIR's own name: "a/b/" is "b" in "a".
bool split_place(const std::string &dir, capture_place *place, std::string *error);
// The hidden folder made, mode 0700, and opened.
bool make_building(capture_place *place, std::string *error);
// What was made, removed: nothing is left.
void undo(capture_place *place);

enum class capture_outcome { done, failed, stopped };

// Reads every readable attribute file under `root` once into the folder
// `folder`, as capture does: sys/touchscreen/... and manifest.json, whose
// text goes to `written`; `counts` per file_state. A signal `stop` caught
// between two files stops it (null: never).
capture_outcome capture_into(int folder, const std::string &root, loaded_module &m,
                             const stop_signals *stop, size_t counts[4], std::string *written,
                             std::string *error);
// Two captures, or a capture and the driver under `root` ("-"), file by file.
int run_diff(const options &opt, const run_plan &p, const std::string &root);

}  // namespace tsctl

#endif
