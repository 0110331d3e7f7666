// SPDX-License-Identifier: Apache-2.0
#include "tools/bringup/manifest.h"

#include <stdlib.h>
#include <string.h>

#include <limits>
#include <set>

#include "tools/cli/output.h"
#include "tools/device/nodes.h"

namespace tsctl {
namespace {

// uid_t's last value is lchown's "leave it as it is": no owner.
constexpr int64_t kIdMax = std::numeric_limits<uint32_t>::max() - 1;

// The keys of a file's object, by its state.
constexpr const char *kMissingKeys[] = {"file", "state"};
constexpr const char *kPresentKeys[] = {"file",  "state", "mode", "owner",     "group",
                                        "label", "size",  "cut",  "whole_size"};
constexpr const char *kNotAFileKeys[] = {"file",  "state", "mode", "owner",
                                         "group", "label", "kind"};
constexpr const char *kUnreadableKeys[] = {"file",  "state", "mode",  "owner",
                                           "group", "label", "error", "errno"};
constexpr const char *kTopKeys[] = {"tool", "identity", "backend", "uid",
                                    "gid",  "files",    "service", "policy"};
constexpr const char *kServiceKeys[] = {"name", "uid", "gid", "groups", "context"};
// A process has at most 65536 supplementary groups; a service a few.
constexpr size_t kGroupsMax = 256;
constexpr file_state kStates[] = {file_state::present, file_state::missing, file_state::not_a_file,
                                  file_state::unreadable};
constexpr const char *kKinds[] = {"directory", "fifo", "other"};

template <size_t N>
bool listed(const char *const (&names)[N], const std::string &name) {
    for (const char *n : names) {
        if (name == n) {
            return true;
        }
    }
    return false;
}

// A value as a refusal shows it: in JSON, escaped, short; a list or an
// object by what it is.
std::string shown(const json &v) {
    if (v.is_object()) {
        return "an object";
    }
    if (v.is_array()) {
        return "a list";
    }
    std::string text =
        json_line(v.is_string() ? json(bytes_of(v.get_ref<const std::string &>())) : v);
    return text.size() > 40 ? text.substr(0, 36) + "...\"" : text;
}

// Where a manifest's JSON breaks off, found by the library's parser.
class break_finder : public nlohmann::json_sax<json> {
  public:
    size_t at = 0;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t &) override { return true; }
    bool string(string_t &) override { return true; }
    bool binary(binary_t &) override { return true; }
    bool start_object(size_t) override { return true; }
    bool key(string_t &) override { return true; }
    bool end_object() override { return true; }
    bool start_array(size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(size_t position, const std::string &,
                     const nlohmann::detail::exception &) override {
        at = position;
        return false;
    }
};

std::string where_it_breaks(const std::string &text) {
    break_finder finder;
    json::sax_parse(text, &finder);
    if (finder.at >= text.size()) {
        return "its JSON ends early (cut short?)";
    }
    return "not JSON from byte " + std::to_string(finder.at);
}

// One object's keys, read with the key's full name in every refusal.
class object_reader {
  public:
    object_reader(const json &object, std::string prefix, std::string *error)
        : object_(object), prefix_(std::move(prefix)), error_(error) {}

    // Every key is one of `names`; `state` says why a known key is out of place.
    template <size_t N>
    bool only(const char *const (&names)[N], const char *state = nullptr) {
        for (const auto &[key, value] : object_.items()) {
            if (listed(names, key)) {
                continue;
            }
            const bool known = listed(kPresentKeys, key) || listed(kNotAFileKeys, key) ||
                               listed(kUnreadableKeys, key);
            if (known && state != nullptr) {
                return fail(key, std::string("not kept for a file that is ") + state);
            }
            *error_ = prefix_ + ": unknown key " + shown(json(key));
            return false;
        }
        return true;
    }

    bool text(const char *key, std::string *out) {
        const json *v = find(key);
        if (v == nullptr) {
            return false;
        }
        if (!v->is_string()) {
            return fail(key, shown(*v) + " is not a text");
        }
        *out = bytes_of(v->get_ref<const std::string &>());
        return true;
    }

    // A text, or null for none (an empty text).
    bool text_or_none(const char *key, std::string *out) {
        const json *v = find(key);
        if (v != nullptr && v->is_null()) {
            out->clear();
            return true;
        }
        return v != nullptr &&
               (v->is_string() || fail(key, shown(*v) + " is not a text or null")) &&
               text(key, out);
    }

    bool integer(const char *key, int64_t low, int64_t high, int64_t *out) {
        const json *v = find(key);
        if (v == nullptr) {
            return false;
        }
        bool in_range = false;
        if (v->is_number_unsigned()) {
            const uint64_t u = v->get<uint64_t>();
            in_range = u <= static_cast<uint64_t>(high);
            *out = static_cast<int64_t>(u);
        } else if (v->is_number_integer()) {
            *out = v->get<int64_t>();
            in_range = *out >= low && *out <= high;
        }
        if (!in_range) {
            return fail(key, shown(*v) + " is not a whole number from " + std::to_string(low) +
                                 " to " + std::to_string(high));
        }
        return true;
    }

    // One of `names`, by its index.
    template <size_t N>
    bool one_of(const char *key, const char *const (&names)[N], size_t *index) {
        std::string value;
        if (!text(key, &value)) {
            return false;
        }
        for (size_t i = 0; i < N; i++) {
            if (value == names[i]) {
                *index = i;
                return true;
            }
        }
        std::string known;
        for (const char *n : names) {
            known += std::string(known.empty() ? "" : ", ") + "\"" + n + "\"";
        }
        return fail(key, shown(object_[key]) + " is none of " + known);
    }

    // The key's value; null, with no refusal, where it is absent.
    const json *find_optional(const char *key) {
        const auto it = object_.find(key);
        return it == object_.end() ? nullptr : &*it;
    }

    const json *find(const char *key) {
        const auto it = object_.find(key);
        if (it == object_.end()) {
            fail(key, "missing");
            return nullptr;
        }
        return &*it;
    }

    bool fail(const std::string &key, const std::string &why) {
        *error_ = (prefix_.empty() ? "" : prefix_ + ".") + key + ": " + why;
        return false;
    }

  private:
    const json &object_;
    std::string prefix_;
    std::string *error_;
};

bool read_id(object_reader &r, const char *key, uint32_t *out) {
    int64_t v = 0;
    if (!r.integer(key, 0, kIdMax, &v)) {
        return false;
    }
    *out = static_cast<uint32_t>(v);
    return true;
}

// The recorded service, null or absent for none.
bool read_service(object_reader &top, manifest *out, std::string *error) {
    const json *v = top.find_optional("service");
    if (v == nullptr || v->is_null()) {
        return true;
    }
    if (!v->is_object()) {
        return top.fail("service", shown(*v) + " is not an object");
    }
    object_reader r(*v, "service", error);
    manifest_service s;
    if (!r.only(kServiceKeys) || !r.text("name", &s.name) || !read_id(r, "uid", &s.uid) ||
        !read_id(r, "gid", &s.gid) || !r.text_or_none("context", &s.context)) {
        return false;
    }
    const json *groups = r.find("groups");
    if (groups == nullptr) {
        return false;
    }
    if (!groups->is_array() || groups->size() > kGroupsMax) {
        return r.fail("groups", shown(*groups) + " is not a list of at most " +
                                    std::to_string(kGroupsMax) + " ids");
    }
    for (const json &g : *groups) {
        if (!g.is_number_unsigned() || g.get<uint64_t>() > static_cast<uint64_t>(kIdMax)) {
            return r.fail("groups", shown(g) + " is not an id");
        }
        s.groups.push_back(static_cast<gid_t>(g.get<uint64_t>()));
    }
    if (s.name.empty() || s.name.size() > 64 || s.context.size() > 255) {
        return r.fail(s.name.empty() || s.name.size() > 64 ? "name" : "context",
                      "is empty or too long");
    }
    out->service_known = true;
    out->service = std::move(s);
    return true;
}

bool read_file_entry(const json &o, size_t index, std::set<std::string> *seen, manifest_file *f,
                     std::string *error) {
    const std::string at = "files[" + std::to_string(index) + "]";
    if (!o.is_object()) {
        *error = at + ": " + shown(o) + " is not an object";
        return false;
    }
    object_reader r(o, at, error);
    const char *state_names[4];
    for (size_t i = 0; i < 4; i++) {
        state_names[i] = state_text(kStates[i]);
    }
    size_t state = 0;
    if (!r.text("file", &f->file) || !r.one_of("state", state_names, &state)) {
        return false;
    }
    // Only the driver's own files: a name is never a way out of the tree.
    bool known = false;
    for (size_t i = 0; i < kNodeCount && !known; i++) {
        known = f->file == kNodes[i].name();
    }
    if (!known) {
        return r.fail("file", shown(o["file"]) + " is none of the driver's files");
    }
    if (!seen->insert(f->file).second) {
        return r.fail("file", shown(o["file"]) + " is listed twice");
    }
    f->state = kStates[state];
    const char *state_word = state_names[state];
    switch (f->state) {
        case file_state::missing:
            return r.only(kMissingKeys, state_word);
        case file_state::present:
            if (!r.only(kPresentKeys, state_word)) {
                return false;
            }
            break;
        case file_state::not_a_file:
            if (!r.only(kNotAFileKeys, state_word)) {
                return false;
            }
            break;
        case file_state::unreadable:
            if (!r.only(kUnreadableKeys, state_word)) {
                return false;
            }
            break;
    }
    std::string mode;
    if (!r.text("mode", &mode)) {
        return false;
    }
    if (mode.size() != 4 || mode.find_first_not_of("01234567") != std::string::npos) {
        return r.fail("mode", shown(o["mode"]) + " is not four octal digits, as \"0644\"");
    }
    f->mode = static_cast<mode_t>(strtoul(mode.c_str(), nullptr, 8));
    // The replay serves permission bits only, as sysfs has.
    if ((f->mode & ~0777u) != 0) {
        return r.fail("mode",
                      shown(o["mode"]) + " has set-id or sticky bits, which no attribute file has");
    }
    if (!read_id(r, "owner", &f->owner) || !read_id(r, "group", &f->group) ||
        !r.text_or_none("label", &f->label)) {
        return false;
    }
    int64_t number = 0;
    switch (f->state) {
        case file_state::present:
            if (!r.integer("size", 0, std::numeric_limits<int64_t>::max(), &number)) {
                return false;
            }
            f->size = static_cast<uint64_t>(number);
            {
                const json *cut = r.find("cut");
                if (cut == nullptr) {
                    return false;
                }
                if (!cut->is_boolean()) {
                    return r.fail("cut", shown(*cut) + " is not true or false");
                }
                f->cut = cut->get<bool>();
            }
            // The whole size is there for a cut file, and only then.
            if (!f->cut) {
                return o.contains("whole_size")
                           ? r.fail("whole_size", "not kept for a file not cut")
                           : true;
            }
            if (!r.integer("whole_size", 0, std::numeric_limits<int64_t>::max(), &number)) {
                return false;
            }
            f->whole_size = static_cast<uint64_t>(number);
            return true;
        case file_state::not_a_file: {
            size_t kind = 0;
            if (!r.one_of("kind", kKinds, &kind)) {
                return false;
            }
            f->kind = kKinds[kind];
            return true;
        }
        case file_state::unreadable:
            if (!r.text("error", &f->error) || !r.integer("errno", 0, 4095, &number)) {
                return false;
            }
            f->error_number = static_cast<int>(number);
            return true;
        case file_state::missing:
            break;
    }
    return true;
}

}  // namespace

std::string manifest_text(const manifest &m) {
    json files = json::array();
    for (const manifest_file &f : m.files) {
        json o = {{"file", f.file}, {"state", state_text(f.state)}};
        if (f.state != file_state::missing) {
            o["mode"] = mode_text(f.mode);
            o["owner"] = static_cast<unsigned>(f.owner);
            o["group"] = static_cast<unsigned>(f.group);
            o["label"] = f.label.empty() ? json(nullptr) : json(f.label);
        }
        if (f.state == file_state::present) {
            o["size"] = f.size;
            o["cut"] = f.cut;
            if (f.cut) {
                o["whole_size"] = f.whole_size;
            }
        } else if (f.state == file_state::not_a_file) {
            o["kind"] = f.kind;
        } else if (f.state == file_state::unreadable) {
            o["error"] = f.error;
            o["errno"] = f.error_number;
        }
        files.push_back(o);
    }
    const json top = {{"tool", m.tool},
                      {"identity", m.identity_read ? json(m.identity) : json(nullptr)},
                      {"backend", m.backend.empty() ? json(nullptr) : json(m.backend)},
                      {"uid", static_cast<unsigned>(m.uid)},
                      {"gid", static_cast<unsigned>(m.gid)},
                      {"files", files},
                      {"service", nullptr},
                      {"policy", m.policy}};
    json with = top;
    if (m.service_known) {
        json groups = json::array();
        for (gid_t g : m.service.groups) {
            groups.push_back(static_cast<unsigned>(g));
        }
        with["service"] = {
            {"name", m.service.name},
            {"uid", static_cast<unsigned>(m.service.uid)},
            {"gid", static_cast<unsigned>(m.service.gid)},
            {"groups", groups},
            {"context", m.service.context.empty() ? json(nullptr) : json(m.service.context)}};
    }
    return json_line(with) + "\n";
}

bool read_manifest(const std::string &text, manifest *m, std::string *error) {
    // The library's parser keeps its nesting on the heap: no input runs
    // this process out of stack.
    const json tree = json::parse(text, nullptr, false);
    if (tree.is_discarded()) {
        *error = where_it_breaks(text);
        return false;
    }
    if (!tree.is_object()) {
        *error = shown(tree) + " is not an object";
        return false;
    }
    manifest out;
    object_reader r(tree, "", error);
    int64_t identity = 0;
    if (!r.only(kTopKeys) || !r.text("tool", &out.tool) ||
        !r.text_or_none("backend", &out.backend) || !read_id(r, "uid", &out.uid) ||
        !read_id(r, "gid", &out.gid)) {
        return false;
    }
    const json *identity_value = r.find("identity");
    if (identity_value == nullptr) {
        return false;
    }
    out.identity_read = !identity_value->is_null();
    if (out.identity_read && !r.integer("identity", std::numeric_limits<int>::min(),
                                        std::numeric_limits<int>::max(), &identity)) {
        return false;
    }
    out.identity = static_cast<int>(identity);
    const json *files = r.find("files");
    if (files == nullptr) {
        return false;
    }
    if (!files->is_array()) {
        return r.fail("files", shown(*files) + " is not a list");
    }
    if (files->size() > kNodeCount) {
        return r.fail("files", "lists " + std::to_string(files->size()) +
                                   " files; the driver has " + std::to_string(kNodeCount));
    }
    if (!read_service(r, &out, error)) {
        return false;
    }
    if (const auto p = tree.find("policy"); p != tree.end()) {
        if (!p->is_boolean()) {
            return r.fail("policy", shown(*p) + " is not true or false");
        }
        out.policy = p->get<bool>();
    }
    std::set<std::string> seen;
    out.files.resize(files->size());
    for (size_t i = 0; i < files->size(); i++) {
        if (!read_file_entry((*files)[i], i, &seen, &out.files[i], error)) {
            return false;
        }
    }
    *m = std::move(out);
    return true;
}

}  // namespace tsctl
