// The one temporary folder of the skrivo32 tests and benchmarks: a fresh folder of its own under the
// system's temporary folder, removed with everything in it when the object goes, so runs never meet.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace skrivo::testing {

class TempFolder {
public:
    // prefix names the test in the folder's name (/tmp/skrivo-<prefix>-XXXXXX).
    explicit TempFolder(const std::string& prefix) {
        std::string model =
            (std::filesystem::temp_directory_path() / ("skrivo-" + prefix + "-XXXXXX")).string();
        if (mkdtemp(model.data()) == nullptr)
            throw std::runtime_error("TempFolder: mkdtemp failed for " + model);
        path_ = model;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace skrivo::testing
