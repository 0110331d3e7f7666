// SPDX-License-Identifier: Apache-2.0
// The module's log lines of a run: kept for the verbs, shown on stderr with
// -v, and passed on to the platform's log on a device.
#ifndef KIVTS_TOOLS_DEVICE_LOG_H
#define KIVTS_TOOLS_DEVICE_LOG_H

#include <string>
#include <vector>

#include "shared/text.h"

namespace tsctl {

using log_line = kivts_shared::LogLine;

// Installs the capturing logger; false where the log library has no logger
// hook (then no line is kept, and the platform's log still gets them all).
bool start_log_capture(bool verbose);

// Whether the lines are kept at all.
bool log_captured();

// Whether each line already went to stderr.
bool log_shown();

// The lines logged since the last call.
std::vector<log_line> take_log();

// "E/tag: message", one line, printable.
std::string brief(const log_line &l);

}  // namespace tsctl

#endif
