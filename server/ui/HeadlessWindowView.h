// Headless runs: no window ever shows; balloons and warnings go to the operator log.
#pragma once

#include "MainWindowView.h"

namespace velmar {

class HeadlessWindowView : public MainWindowView {
public:
    bool isVisible() override { return false; }
    void show() override {}
    void hide() override {}
    void bringToFront() override {}
    std::optional<std::string> askPassword(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    void warn(const std::string& text) override;
    void balloon(const std::string& title, const std::string& text) override;
    void openBrowser(const std::string&) override {}
    void modelChanged() override {}
};

} // namespace velmar
