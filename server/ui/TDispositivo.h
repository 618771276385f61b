// One connected device in the main window's list: its serial number and its kind ("plc", "finger").
#pragma once

#include <string>

namespace velmar {

struct TDispositivo {
    std::string ns;
    std::string dispositivo;

    static TDispositivo cria(std::string ns, std::string dispositivo) {
        return {std::move(ns), std::move(dispositivo)};
    }
};

} // namespace velmar
