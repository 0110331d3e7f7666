// SPDX-License-Identifier: Apache-2.0
// A driver's files as a capture recorded them: what --replay serves.
#ifndef KIVTS_TOOLS_DEVICE_RECORDED_H
#define KIVTS_TOOLS_DEVICE_RECORDED_H

#include <stdint.h>
#include <sys/types.h>

#include <string>

#include "driver/nodes.h"

namespace tsctl {

// A driver file as a capture recorded it, to be served as it answered.
struct served_file {
    kivts::node_id node;
    enum class kind : uint8_t { text, binary, fifo, folder } type = kind::text;
    std::string reply;  // what its read returned (a binary attribute's size)
    mode_t mode = 0644;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string label;
    int open_error = 0;  // every open fails with it (EACCES: refused)
    int read_error = 0;  // every read fails with it (EIO)
};

// Who took a capture: its opens are answered by the recorded modes and
// owners as the kernel answered that user, whoever replays it.
struct capturing_user {
    bool known = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

// What a record keeps of the watched readers' attribute files, for --replay
// to serve them changing: a JSON line each time a file's bytes changed,
// {"time": seconds on the monotonic clock, "file": its name below the
// driver's folder, "reply": its bytes in hexadecimal}. At most
// kRecordedRepliesMax lines and kRecordedRepliesBytesMax bytes (later
// changes are counted, not kept), each reply at most kRecordedReplyMax
// bytes (a page; the binary attributes are smaller). A replay reads no
// more than a record may hold.
constexpr char kRecordedRepliesFile[] = "replies.jsonl";
constexpr long kRecordedRepliesMax = 100000;
constexpr size_t kRecordedRepliesBytesMax = 32 << 20;
constexpr size_t kRecordedReplyMax = 4096;

}  // namespace tsctl

#endif
