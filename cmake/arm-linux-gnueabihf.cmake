# SPDX-License-Identifier: Apache-2.0
# 32-bit ARM, with Debian's g++-arm-linux-gnueabihf; tests under qemu. The
# preset adds NEON, which Android's 32-bit ARM ABI has and Debian's baseline
# lacks.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(KIVTS_TRIPLE arm-linux-gnueabihf)
set(KIVTS_QEMU arm)
include(${CMAKE_CURRENT_LIST_DIR}/qemu-cross.cmake)
# GCC notes that passing some iterators changed in GCC 7.1: one compiler
# builds everything here, so the note tells nothing.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
