// HTTP header fields, names compared without regard to case.
#include "HttpHeaders.h"

#include <algorithm>
#include <strings.h>

namespace velmar::net {

// Sizes are compared first, so strncasecmp compares exactly that many bytes. "content-length" and
// "Content-Length" match.
bool HttpHeaders::sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// A linear search that returns the first match in arrival order.
std::string HttpHeaders::get(std::string_view name) const {
    for (const auto& [n, v] : fields_)
        if (sameName(n, name))
            return v;
    return {};
}

bool HttpHeaders::has(std::string_view name) const {
    return std::any_of(fields_.begin(), fields_.end(),
                       [&](const Field& f) { return sameName(f.first, name); });
}

// Removing all same-named fields first means the new field moves to the end of the order.
void HttpHeaders::set(std::string name, std::string value) {
    remove(name);
    fields_.emplace_back(std::move(name), std::move(value));
}

void HttpHeaders::add(std::string name, std::string value) {
    fields_.emplace_back(std::move(name), std::move(value));
}

void HttpHeaders::remove(std::string_view name) {
    std::erase_if(fields_, [&](const Field& f) { return sameName(f.first, name); });
}

} // namespace velmar::net
