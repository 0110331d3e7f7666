// SPDX-License-Identifier: Apache-2.0
// The tool's own lines on stderr: "tsctl: " and the text, in one write,
// so that a line of the re-run and one of its parent never mix.
#ifndef KIVTS_TOOLS_CLI_MESSAGE_H
#define KIVTS_TOOLS_CLI_MESSAGE_H

namespace tsctl {

// "tsctl: TEXT\n", TEXT as printf formats it.
void say(const char *format, ...) __attribute__((format(printf, 1, 2)));

// "tsctl: warning: TEXT\n".
void say_warning(const char *format, ...) __attribute__((format(printf, 1, 2)));

// "tsctl: TEXT" with no end of line, for a question whose answer is typed
// on the same line.
void ask(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tsctl

#endif
