// SPDX-License-Identifier: Apache-2.0
// For the check that the tool compiles as the device build compiles it: the
// log library's logger hook of API 30, which Debian's packaged log headers
// predate. The types are the host stand-in's, and what the platform's log
// library adds that the tool calls on a device.
#ifndef KIVTS_ANDROID_CHECK_LOG_H
#define KIVTS_ANDROID_CHECK_LOG_H

#define KIVTS_ANDROID_BUILD_CHECK 1
#include "../../../../platform/liblog/include/log/log.h"

#ifdef __cplusplus
extern "C" {
#endif

// The platform's own sink: logd.
void __android_log_logd_logger(const struct __android_log_message *log_message);

#ifdef __cplusplus
}
#endif

#endif
