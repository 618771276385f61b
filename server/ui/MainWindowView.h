// What the main-window model asks of whatever shows it: the Qt window, or nothing when headless.
#pragma once

#include <optional>
#include <string>

namespace velmar {

class MainWindowView {
public:
    virtual ~MainWindowView() = default;
    virtual bool isVisible() = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void bringToFront() = 0;
    // A masked input dialog; nullopt when cancelled.
    virtual std::optional<std::string> askPassword(const std::string& title, const std::string& prompt) = 0;
    virtual void warn(const std::string& text) = 0;
    virtual void balloon(const std::string& title, const std::string& text) = 0;
    virtual void openBrowser(const std::string& url) = 0;
    // The model changed (device list, settings, link status): redraw from the model.
    virtual void modelChanged() = 0;
};

} // namespace velmar
