// The server-function page: the template Templates/ServerFunctionInvoker.html of the web folder, read
// at every request, with each <#tag> replaced.
#pragma once

#include "WebMessages.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmar {

class ServerFunctionInvoker {
public:
    // The connected controllers' serial numbers in the enumerator's order.
    using ListaPLC = std::function<std::vector<std::string>()>;

    ServerFunctionInvoker(std::filesystem::path webRoot, ListaPLC listaPLC);

    // The page for this request. A template that cannot be read throws std::runtime_error carrying the
    // file error's text.
    std::string produz(const WebRequest& request) const;

    // Replaces every <#name ...> of tpl by tag(name); text outside tags stays as it is.
    static std::string substituiTags(std::string_view tpl,
                                     const std::function<std::string(std::string_view)>& tag);

    // The replacement of one tag for this request; unknown tags become nothing.
    std::string tag(std::string_view name, const WebRequest& request) const;

private:
    std::filesystem::path template_;
    ListaPLC listaPLC_;
};

} // namespace velmar
