// An INI file on disk with profile-file behaviour.
#include "IniFile.h"

#include "AtomicFile.h"

#include <fstream>
#include <sstream>

namespace velmar {

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

IniDocument IniFile::load() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return IniDocument::parse(text.str());
}

std::optional<std::string> IniFile::read(const std::string& section, const std::string& key) const {
    return load().get(section, key);
}

template <typename Fn>
bool IniFile::modify(Fn&& change, std::string* error) {
    return rewriteFile(
        path_,
        [&](const std::string& current) -> std::optional<std::string> {
            IniDocument doc = IniDocument::parse(current);
            change(doc);
            // A write that changes nothing is skipped: every start sets the same keys again, and a
            // rename with its two flushes to disk was a good part of the time to the first answer.
            std::string text = doc.serialize();
            if (text == current)
                return std::nullopt;
            return text;
        },
        {}, error);
}

bool IniFile::write(const std::string& section, const std::string& key, const std::string& value,
                    std::string* error) {
    return modify([&](IniDocument& doc) { doc.set(section, key, value); }, error);
}

bool IniFile::writeAll(const std::vector<Entry>& entries, std::string* error) {
    return modify(
        [&](IniDocument& doc) {
            for (const auto& [section, key, value] : entries)
                doc.set(section, key, value);
        },
        error);
}

} // namespace velmar
