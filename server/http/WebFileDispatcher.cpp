// Static files of the web folder.
#include "WebFileDispatcher.h"

#include "JsProxyWriter.h"
#include "base/TextRules.h"
#include "net/Url.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace velmar {

namespace {

constexpr std::string_view kProxyName = "serverfunctions.js";

bool isTemplates(const fs::path& first) {
    return text::equalsNoCase(first.string(), "templates");
}

// The decoded segments of a raw path, or nothing when one of them could step out of its folder or
// name a folder by a back door (encoded slash or backslash, NUL, ".", "..", an empty segment).
std::optional<std::vector<std::string>> safeSegments(std::string_view raw) {
    if (raw.empty() || raw.front() != '/')
        return std::nullopt;
    raw.remove_prefix(1);
    std::vector<std::string> segments;
    std::size_t pos = 0;
    while (true) {
        const std::size_t slash = raw.find('/', pos);
        const std::string seg =
            net::percentDecode(raw.substr(pos, slash == std::string_view::npos ? raw.npos : slash - pos));
        if (seg.empty() || seg == "." || seg == ".." ||
            seg.find_first_of(std::string("/\\\0", 3)) != seg.npos)
            return std::nullopt;
        segments.push_back(seg);
        if (slash == std::string_view::npos)
            break;
        pos = slash + 1;
    }
    return segments;
}

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"), spelt out by hand: the C library's names follow the
// locale the window may have set.
std::string httpDate(std::time_t when) {
    static const char* const kDias[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMeses[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm t{};
    ::gmtime_r(&when, &t);
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDias[t.tm_wday % 7], t.tm_mday,
                  kMeses[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

// Whether an If-None-Match list names etag (weak or strong) or is "*".
bool nomeiaEtag(std::string_view lista, std::string_view etag) {
    while (!lista.empty()) {
        const std::size_t comma = lista.find(',');
        std::string_view item = text::trim(lista.substr(0, comma));
        if (item.starts_with("W/"))
            item.remove_prefix(2);
        if (item == "*" || item == etag)
            return true;
        if (comma == std::string_view::npos)
            break;
        lista.remove_prefix(comma + 1);
    }
    return false;
}

// The reply for a file of ours: sent from disk as the client takes it, with the validators a browser
// keeps its copy by, or 304 when the copy it names is current. Nothing when the file is gone.
std::optional<WebReply> respostaArquivo(const fs::path& file, std::string contentType,
                                        const WebRequest& request) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    char etag[64];
    std::snprintf(etag, sizeof etag, "\"%llx-%llx\"", static_cast<unsigned long long>(st.st_size),
                  static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ULL +
                      static_cast<unsigned long long>(st.st_mtim.tv_nsec));
    const std::string lastModified = httpDate(st.st_mtim.tv_sec);
    WebReply reply;
    reply.contentType = std::move(contentType);
    reply.headers = {{"Last-Modified", lastModified}, {"ETag", etag}};
    // If-None-Match decides when present; otherwise the date we sent, given back as it was.
    const bool atual = !request.ifNoneMatch.empty() ? nomeiaEtag(request.ifNoneMatch, etag)
                                                    : request.ifModifiedSince == lastModified;
    if (atual)
        reply.status = 304;
    else
        reply.arquivo = file.string();
    return reply;
}

// Whether path (already canonical) lies below root (canonical) and outside its templates folder.
bool insideServed(const fs::path& path, const fs::path& root) {
    const fs::path rel = path.lexically_relative(root);
    if (rel.empty() || rel.is_absolute() || *rel.begin() == "..")
        return false;
    return !isTemplates(*rel.begin());
}

} // namespace

WebFileDispatcher::WebFileDispatcher(fs::path root, fs::path programFile, fs::path proxyFallback)
    : root_(std::move(root)), programFile_(std::move(programFile)), proxyFallback_(std::move(proxyFallback)) {
}

std::string WebFileDispatcher::contentTypeOf(std::string_view fileName) {
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    const std::string ext = text::toLowerAscii(fileName.substr(dot + 1));
    if (ext == "css")
        return "text/css";
    if (ext == "js")
        return "text/javascript";
    if (ext == "png")
        return "image/x-png";
    if (ext == "htm" || ext == "html")
        return "text/html";
    if (ext == "jpg" || ext == "jpeg" || ext == "jpe")
        return "image/jpeg";
    if (ext == "gif")
        return "image/gif";
    return {};
}

std::optional<fs::path> WebFileDispatcher::resolve(std::string_view rawPath, std::string& contentType) const {
    const auto segments = safeSegments(rawPath);
    if (!segments || isTemplates(segments->front()))
        return std::nullopt;
    contentType = contentTypeOf(segments->back());
    if (contentType.empty())
        return std::nullopt;
    fs::path candidate = root_;
    for (const auto& seg : *segments)
        candidate /= seg;
    std::error_code ec;
    const fs::path root = fs::canonical(root_, ec);
    if (ec)
        return std::nullopt;
    // Symbolic links are followed, then the real place must still be ours.
    const fs::path real = fs::canonical(candidate, ec);
    if (ec || !insideServed(real, root) || !fs::is_regular_file(real, ec))
        return std::nullopt;
    return real;
}

std::optional<fs::path> WebFileDispatcher::proxy() {
    static const std::string kCanonical = "/js/" + std::string(kProxyName);
    std::error_code ec;
    const fs::path folder = root_ / "js";
    if (fs::is_directory(folder, ec) && atualizaProxy(folder / kProxyName)) {
        // The file must still be one we serve (not a link out of the folder).
        std::string contentType;
        return resolve(kCanonical, contentType);
    }
    if (proxyFallback_.empty())
        return std::nullopt;
    const fs::path fallbackFolder = proxyFallback_ / "js";
    fs::create_directories(fallbackFolder, ec);
    if (!atualizaProxy(fallbackFolder / kProxyName))
        return std::nullopt;
    return fallbackFolder / kProxyName;
}

std::optional<WebReply> WebFileDispatcher::serve(const WebRequest& request) {
    const auto segments = safeSegments(request.rawPath);
    if (segments && text::equalsNoCase(segments->back(), kProxyName) && !isTemplates(segments->front())) {
        // Only js/serverfunctions.js is generated. Every other spelling of the name, in any folder of
        // ours, gets that same file: a request never brings a new file into being.
        fs::path folder = root_;
        for (std::size_t i = 0; i + 1 < segments->size(); ++i)
            folder /= (*segments)[i];
        std::error_code ec;
        const fs::path realFolder = fs::canonical(folder, ec);
        const fs::path root = fs::canonical(root_, ec);
        if (!ec && fs::is_directory(realFolder, ec) && (realFolder == root || insideServed(realFolder, root)))
            if (const auto file = proxy())
                return respostaArquivo(*file, contentTypeOf(kProxyName), request);
        return std::nullopt;
    }
    std::string contentType;
    const auto file = resolve(request.rawPath, contentType);
    if (!file)
        return std::nullopt;
    return respostaArquivo(*file, std::move(contentType), request);
}

bool WebFileDispatcher::atualizaProxy(const fs::path& file) {
    std::lock_guard lock(proxyMutex_);
    std::error_code ec;
    const auto programTime = fs::last_write_time(programFile_, ec);
    if (ec)
        return fs::is_regular_file(file, ec);
    std::error_code fileEc;
    const bool current =
        fs::is_regular_file(file, fileEc) && fs::last_write_time(file, fileEc) >= programTime;
    if (current && !fileEc)
        return true;
    const fs::path temp = file.parent_path() / (".serverfunctions.js." + std::to_string(::getpid()) + ".tmp");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << escreveProxyJavaScript();
        if (!out || !out.flush()) {
            fs::remove(temp, ec);
            return false;
        }
    }
    fs::rename(temp, file, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

} // namespace velmar
