// HTTP header fields in the order they came, names compared without regard to case.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmar::net {

class HttpHeaders {
public:
    using Field = std::pair<std::string, std::string>;

    // The first field's value; empty when absent.
    std::string get(std::string_view name) const;
    bool has(std::string_view name) const;
    // Replaces every field of that name with one.
    void set(std::string name, std::string value);
    // Adds a field, keeping those of the same name (Set-Cookie and the like).
    void add(std::string name, std::string value);
    void remove(std::string_view name);

    const std::vector<Field>& fields() const { return fields_; }
    bool empty() const { return fields_.empty(); }

    static bool sameName(std::string_view a, std::string_view b);

private:
    std::vector<Field> fields_;
};

} // namespace velmar::net
