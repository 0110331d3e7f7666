// SPDX-License-Identifier: Apache-2.0
#include "tools/bringup/policy.h"

#include <errno.h>
#include <fcntl.h>
#include <sepol/debug.h>
#include <sepol/policydb.h>
#include <sepol/policydb/services.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tsctl {

bool read_policy_file(int dir, const std::string &path, bool no_follow, std::string *bytes,
                      std::string *error) {
    const int fd =
        openat(dir, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (no_follow ? O_NOFOLLOW : 0));
    if (fd < 0) {
        *error = "cannot read " + path + ": " +
                 (errno == ELOOP && no_follow ? std::string("it is a link") : strerror(errno));
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        *error = "cannot read " + path + ": not a regular file";
        return false;
    }
    // The kernel's policy file gives no size: read to the end, within the
    // bound, one byte more telling a file too large.
    std::string out(kPolicyMax + 1, '\0');
    size_t got = 0;
    bool ok = true;
    while (got < out.size()) {
        const ssize_t n = read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            *error = "cannot read " + path + ": " + strerror(errno);
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (ok && got > kPolicyMax) {
        *error = "cannot read " + path + ": larger than " + std::to_string(kPolicyMax >> 20) +
                 " MiB, which no policy is";
        ok = false;
    }
    if (ok && got == 0) {
        *error = "cannot read " + path + ": empty";
        ok = false;
    }
    out.resize(ok ? got : 0);
    *bytes = std::move(out);
    return ok;
}

bool load_policy(const std::string &bytes, std::string *error) {
    // libsepol's messages say what it refused on stderr; the error says it once.
    sepol_debug(0);
    std::string copy = bytes;
    // Read once as a policy of its own first: the services' load keeps
    // what it made of a policy it refuses.
    sepol_policy_file_t *file = nullptr;
    sepol_policydb_t *db = nullptr;
    bool readable = sepol_policy_file_create(&file) == 0 && sepol_policydb_create(&db) == 0;
    if (readable) {
        sepol_policy_file_set_mem(file, copy.data(), copy.size());
        readable = sepol_policydb_read(db, file) == 0;
    }
    sepol_policydb_free(db);
    sepol_policy_file_free(file);
    if (!readable || sepol_load_policy(copy.data(), copy.size()) != 0) {
        *error = "not a binary SELinux policy libsepol can read";
        return false;
    }
    return true;
}

std::string context_type(const std::string &context) {
    const size_t first = context.find(':');
    const size_t second = first == std::string::npos ? first : context.find(':', first + 1);
    if (second == std::string::npos) {
        return "";
    }
    const size_t third = context.find(':', second + 1);
    return context.substr(second + 1, third == std::string::npos ? third : third - second - 1);
}

std::string access_decision::rule() const {
    std::string perms;
    for (const std::string &p : missing) {
        perms += " " + p;
    }
    return "allow " + source + " " + target + ":" + tclass + " {" + perms + " }";
}

access_decision check_access(const std::string &source, const std::string &target,
                             const char *tclass, const std::vector<const char *> &perms) {
    access_decision d;
    d.source = context_type(source);
    d.target = context_type(target);
    d.tclass = tclass;
    sepol_security_id_t ssid = 0, tsid = 0;
    sepol_security_class_t cls = 0;
    if (sepol_context_to_sid(source.c_str(), source.size(), &ssid) != 0) {
        d.error = "the policy has no context " + source;
        return d;
    }
    if (sepol_context_to_sid(target.c_str(), target.size(), &tsid) != 0) {
        d.error = "the policy has no context " + target;
        return d;
    }
    if (sepol_string_to_security_class(tclass, &cls) != 0) {
        d.error = std::string("the policy has no class ") + tclass;
        return d;
    }
    sepol_access_vector_t requested = 0;
    std::vector<sepol_access_vector_t> bits;
    for (const char *p : perms) {
        sepol_access_vector_t av = 0;
        if (sepol_string_to_av_perm(cls, p, &av) != 0) {
            d.error = std::string("the policy has no permission ") + p + " of " + tclass;
            return d;
        }
        bits.push_back(av);
        requested |= av;
    }
    struct sepol_av_decision avd = {};
    if (sepol_compute_av(ssid, tsid, cls, requested, &avd) != 0) {
        d.error = "libsepol computes no access for " + source + " on " + target;
        return d;
    }
    for (size_t i = 0; i < perms.size(); i++) {
        if ((avd.allowed & bits[i]) != bits[i]) {
            d.missing.push_back(perms[i]);
        }
    }
    d.allowed = d.missing.empty();
    return d;
}

}  // namespace tsctl
