// SPDX-License-Identifier: Apache-2.0
// The least a program does to follow a driver's reply: open, read and
// close the file every interval, asleep in poll(2) in between; what
// scripts/bench-readers holds tsctl's reader loop against.
//   bare_poller FILE INTERVAL_MS
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc != 3 || atoi(argv[2]) <= 0) {
        fprintf(stderr, "usage: bare_poller FILE INTERVAL_MS\n");
        return 2;
    }
    const int interval_ms = atoi(argv[2]);
    char reply[4096];
    for (;;) {
        const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            if (read(fd, reply, sizeof(reply)) < 0) {
                perror(argv[1]);
            }
            close(fd);
        }
        poll(NULL, 0, interval_ms);
    }
}
