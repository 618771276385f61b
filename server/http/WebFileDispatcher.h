// Static files of the web folder: the listed extensions only, never below templates/, no way out of
// the folder (dot segments, encoded slashes, absolute paths, symbolic links); js/serverfunctions.js
// is written afresh when missing or older than the program, and is the file every other spelling of
// that name is answered with.
#pragma once

#include "WebMessages.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velmar {

class WebFileDispatcher {
public:
    // root: the web folder. programFile: the proxy is rewritten when older than it. proxyFallback: a
    // writable folder for the proxy when the web folder is not writable (an installed, read-only
    // one); the proxy then goes to the same place below it and is served from there.
    WebFileDispatcher(std::filesystem::path root, std::filesystem::path programFile,
                      std::filesystem::path proxyFallback = {});

    // The file a request names, or nothing when it names no file we serve (the request then goes on
    // to the default action). The reply names the file (WebReply::arquivo) rather than holding it, and
    // carries Last-Modified and ETag; a request whose If-None-Match names the ETag, or without one whose
    // If-Modified-Since is the Last-Modified sent, gets 304 and no file.
    std::optional<WebReply> serve(const WebRequest& request);

    // The file below the web folder that rawPath (as sent, without the query) names and its content
    // type, or nothing when it is refused or absent.
    std::optional<std::filesystem::path> resolve(std::string_view rawPath, std::string& contentType) const;

    const std::filesystem::path& root() const { return root_; }

    // The content type of a file name's extension; empty when it is not one we serve.
    static std::string contentTypeOf(std::string_view fileName);

private:
    // js/serverfunctions.js, current: in the web folder, else below the fallback folder; nothing when
    // it can be written in neither.
    std::optional<std::filesystem::path> proxy();
    // Rewrites the proxy at file when it is missing or older than the program; serialised, and
    // written under another name then renamed, so a reader never sees half a file. False when the file
    // is neither current nor could be written.
    bool atualizaProxy(const std::filesystem::path& file);

    std::filesystem::path root_;
    std::filesystem::path programFile_;
    std::filesystem::path proxyFallback_;
    std::mutex proxyMutex_;
};

} // namespace velmar
