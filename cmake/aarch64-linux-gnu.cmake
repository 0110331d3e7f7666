# SPDX-License-Identifier: Apache-2.0
# arm64, with Debian's g++-aarch64-linux-gnu; tests under qemu.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(KIVTS_TRIPLE aarch64-linux-gnu)
set(KIVTS_QEMU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/qemu-cross.cmake)
