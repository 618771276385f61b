// The server-function page.
#include "ServerFunctionInvoker.h"

#include "ClientAddress.h"
#include "DataSnapServer.h"
#include "base/TextRules.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velmar {

// Only the template's path is fixed here. The file is read again on each call to produz, so edits
// to it show on the next request.
ServerFunctionInvoker::ServerFunctionInvoker(std::filesystem::path webRoot, ListaPLC listaPLC)
    : template_(std::move(webRoot) / "Templates" / "ServerFunctionInvoker.html"),
      listaPLC_(std::move(listaPLC)) {}

// Scans for "<#" and the next '>' after it, and replaces each tag with tag's text for its name,
// which is the text before the first blank. "a<#port x>b" with port 8091 gives "a8091b". A "<#"
// with no later '>' ends the scan and is copied literally along with the rest.
std::string ServerFunctionInvoker::substituiTags(std::string_view tpl,
                                                 const std::function<std::string(std::string_view)>& tag) {
    std::string out;
    out.reserve(tpl.size());
    std::size_t pos = 0;
    while (true) {
        const std::size_t start = tpl.find("<#", pos);
        const std::size_t end = start == std::string_view::npos ? start : tpl.find('>', start);
        if (end == std::string_view::npos) {
            out += tpl.substr(pos);
            return out;
        }
        out += tpl.substr(pos, start - pos);
        const std::string_view inside = tpl.substr(start + 2, end - start - 2);
        // With no blank, nameEnd is npos and the whole inside is the name.
        const std::size_t nameEnd = inside.find_first_of(" \t\r\n");
        out += tag(inside.substr(0, nameEnd));
        pos = end + 1;
    }
}

std::string ServerFunctionInvoker::tag(std::string_view name, const WebRequest& request) const {
    // The stand-alone listener has no script name.
    const std::string scriptName;
    // Names are compared without regard to case. An unknown name yields empty text, which removes
    // the tag.
    const auto is = [&](const char* n) { return text::equalsNoCase(name, n); };
    if (is("numSeries")) {
        std::string options;
        // Without a listaPLC function the list is empty. Each serial is escaped both as the
        // option's value and as its label.
        if (listaPLC_)
            for (const auto& serial : listaPLC_())
                options += "<option value=\"" + text::escapeHtml(serial) + "\">" + text::escapeHtml(serial) +
                           "</option>";
        return options;
    }
    if (is("urlpath"))
        return scriptName;
    if (is("port"))
        return std::to_string(request.port);
    if (is("host")) // whatever the client sent: text, never markup
        return text::escapeHtml(request.host);
    if (is("classname"))
        return DataSnapServer::kClassName;
    if (is("loginrequired"))
        return "false";
    if (is("serverfunctionsjs"))
        return scriptName + "/js/serverfunctions.js";
    if (is("servertime")) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char text[64];
        // Day, month, year, then a 24-hour time in the server's local zone; 64 bytes leaves ample
        // room.
        std::strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &local);
        return text;
    }
    // The link to the page appears only for a client that clientLocal accepts; any other client
    // gets empty text.
    if (is("serverfunctioninvoker"))
        return clienteLocal(request.clientAddress)
                   ? "<div><a href=\"" + scriptName +
                         "/ServerFunctionInvoker\" target=\"_blank\">Metodos do servidor</a></div>"
                   : std::string();
    return {};
}

std::string ServerFunctionInvoker::produz(const WebRequest& request) const {
    std::ifstream in(template_, std::ios::binary);
    // A missing or unreadable template throws, with the path and the errno text in the message.
    if (!in)
        throw std::runtime_error("Nao foi possivel abrir o arquivo " + template_.string() + ": " +
                                 std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    // The lambda passes this request to tag for every tag found in the template.
    return substituiTags(text.str(), [&](std::string_view name) { return tag(name, request); });
}

} // namespace velmar
