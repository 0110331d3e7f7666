// SPDX-License-Identifier: Apache-2.0
#include "tests/blueprint.h"

#include <ctype.h>

#include <set>

namespace blueprint {

const value *value::get(const std::string &name) const {
    for (const auto &[key, field] : fields) {
        if (key == name) {
            return &field;
        }
    }
    return nullptr;
}

std::vector<std::string> value::strings() const {
    std::vector<std::string> out;
    if (type == kind::list) {
        for (const value &item : items) {
            if (item.type == kind::string) {
                out.push_back(item.text);
            }
        }
    }
    return out;
}

std::string module::name() const {
    const value *n = properties.get("name");
    return n != nullptr && n->type == value::kind::string ? n->text : std::string();
}

const module *file::find(const std::string &name) const {
    for (const module &m : modules) {
        if (m.name() == name) {
            return &m;
        }
    }
    return nullptr;
}

namespace {

// A recursive-descent reader of the blueprint syntax: module definitions
// `type { name: value, ... }` with `//` and `/* */` comments and trailing
// commas. Variables and `+` are not used here and are refused.
class reader {
  public:
    explicit reader(const std::string &text) : text_(text) {}

    file read() {
        file out;
        skip();
        while (ok() && at_ < text_.size()) {
            module m;
            m.line = line();
            m.type = identifier();
            skip();
            if (!expect('{')) {
                break;
            }
            m.properties = map_body();
            out.modules.push_back(std::move(m));
            skip();
        }
        out.error = error_;
        return out;
    }

  private:
    bool ok() const { return error_.empty(); }

    int line() const {
        int n = 1;
        for (size_t i = 0; i < at_ && i < text_.size(); i++) {
            n += text_[i] == '\n';
        }
        return n;
    }

    void fail(const std::string &why) {
        if (ok()) {
            error_ = "line " + std::to_string(line()) + ": " + why;
        }
        at_ = text_.size();
    }

    void skip() {
        while (at_ < text_.size()) {
            if (isspace(static_cast<unsigned char>(text_[at_]))) {
                at_++;
            } else if (text_.compare(at_, 2, "//") == 0) {
                while (at_ < text_.size() && text_[at_] != '\n') {
                    at_++;
                }
            } else if (text_.compare(at_, 2, "/*") == 0) {
                const size_t end = text_.find("*/", at_ + 2);
                if (end == std::string::npos) {
                    fail("unterminated comment");
                    return;
                }
                at_ = end + 2;
            } else {
                return;
            }
        }
    }

    bool expect(char c) {
        skip();
        if (at_ < text_.size() && text_[at_] == c) {
            at_++;
            return true;
        }
        fail(std::string("expected '") + c + "'");
        return false;
    }

    std::string identifier() {
        const size_t start = at_;
        while (at_ < text_.size() &&
               (isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_')) {
            at_++;
        }
        if (start == at_) {
            fail("expected a name");
        }
        return text_.substr(start, at_ - start);
    }

    // The fields of a map up to its closing brace.
    value map_body() {
        value v;
        v.type = value::kind::map;
        std::set<std::string> seen;
        for (skip(); ok() && at_ < text_.size() && text_[at_] != '}'; skip()) {
            std::string key = identifier();
            if (!expect(':')) {
                break;
            }
            if (!seen.insert(key).second) {
                fail("property '" + key + "' set twice");
                break;
            }
            v.fields.emplace_back(key, parse_value());
            skip();
            if (at_ < text_.size() && text_[at_] == ',') {
                at_++;
            } else {
                break;
            }
        }
        expect('}');
        return v;
    }

    value parse_value() {
        skip();
        value v;
        if (at_ >= text_.size()) {
            fail("expected a value");
            return v;
        }
        const char c = text_[at_];
        if (c == '"') {
            v.type = value::kind::string;
            v.text = string_literal();
        } else if (c == '[') {
            at_++;
            v.type = value::kind::list;
            for (skip(); ok() && at_ < text_.size() && text_[at_] != ']'; skip()) {
                v.items.push_back(parse_value());
                skip();
                if (at_ < text_.size() && text_[at_] == ',') {
                    at_++;
                } else {
                    break;
                }
            }
            expect(']');
        } else if (c == '{') {
            at_++;
            v = map_body();
        } else if (c == '-' || isdigit(static_cast<unsigned char>(c))) {
            v.type = value::kind::integer;
            const size_t start = at_++;
            while (at_ < text_.size() && isdigit(static_cast<unsigned char>(text_[at_]))) {
                at_++;
            }
            v.number = std::stoll(text_.substr(start, at_ - start));
        } else {
            const std::string word = identifier();
            if (word == "true" || word == "false") {
                v.type = value::kind::boolean;
                v.flag = word == "true";
            } else {
                fail("'" + word + "': variables are not used in this file");
            }
        }
        skip();
        if (at_ < text_.size() && text_[at_] == '+') {
            fail("'+' is not used in this file");
        }
        return v;
    }

    std::string string_literal() {
        std::string out;
        at_++;  // the opening quote
        while (at_ < text_.size() && text_[at_] != '"') {
            if (text_[at_] == '\\' && at_ + 1 < text_.size()) {
                at_++;
            }
            out += text_[at_++];
        }
        if (at_ >= text_.size()) {
            fail("unterminated string");
            return out;
        }
        at_++;
        return out;
    }

    const std::string &text_;
    size_t at_ = 0;
    std::string error_;
};

// Merges `over` into `base`: lists join (base first), maps merge field by
// field, and a scalar of `over` replaces base's when `over_wins`, else only
// fills one base lacks.
void merge(value *base, const value &over, bool over_wins) {
    for (const auto &[key, field] : over.fields) {
        value *mine = nullptr;
        for (auto &[k, v] : base->fields) {
            if (k == key) {
                mine = &v;
            }
        }
        if (mine == nullptr) {
            base->fields.emplace_back(key, field);
        } else if (mine->type == value::kind::list && field.type == value::kind::list) {
            mine->items.insert(mine->items.end(), field.items.begin(), field.items.end());
        } else if (mine->type == value::kind::map && field.type == value::kind::map) {
            merge(mine, field, over_wins);
        } else if (over_wins) {
            *mine = field;
        }
    }
}

value resolve(const file &bp, const module &m, std::string *error, int depth) {
    value out;
    out.type = value::kind::map;
    if (depth > 16) {
        *error = "defaults nest too deep at " + m.name();
        return out;
    }
    if (const value *defaults = m.properties.get("defaults")) {
        for (const std::string &name : defaults->strings()) {
            const module *d = bp.find(name);
            if (d == nullptr || d->type != "cc_defaults") {
                *error = m.name() + ": defaults " + name + " is not a cc_defaults module here";
                continue;
            }
            merge(&out, resolve(bp, *d, error, depth + 1), false);
        }
    }
    value own = m.properties;
    std::erase_if(own.fields, [](const auto &field) { return field.first == "defaults"; });
    merge(&out, own, true);
    return out;
}

}  // namespace

file parse(const std::string &text) {
    return reader(text).read();
}

value effective(const file &bp, const module &m, std::string *error) {
    value out = resolve(bp, m, error, 0);
    // The name is the module's own, never a default's.
    std::erase_if(out.fields, [](const auto &field) { return field.first == "name"; });
    out.fields.emplace_back("name", *m.properties.get("name"));
    return out;
}

std::vector<std::string> all_strings(const value &properties, const std::string &name) {
    std::vector<std::string> out;
    for (const auto &[key, field] : properties.fields) {
        if (key == name) {
            for (const std::string &s : field.strings()) {
                out.push_back(s);
            }
        } else if (field.type == value::kind::map) {
            for (const std::string &s : all_strings(field, name)) {
                out.push_back(s);
            }
        }
    }
    return out;
}

}  // namespace blueprint
