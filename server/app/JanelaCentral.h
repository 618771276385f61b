// The main window as the central server link sees it: the link state display and the device list.
#pragma once

#include "central/JanelaPxy.h"
#include "ui/TfrmPrincipal.h"

namespace velmar {

class JanelaCentral : public JanelaPxy {
public:
    explicit JanelaCentral(TfrmPrincipal& janela) : janela_(janela) {}

    void mostraIconeOK() override { janela_.mostraIconeOK(); }
    void mostraIconeErro() override { janela_.mostraIconeErro(); }
    std::vector<std::string> numerosSerieDispositivos() override {
        std::vector<std::string> out;
        for (const TDispositivo& d : janela_.lstDispositivos())
            out.push_back(d.ns);
        return out;
    }

private:
    TfrmPrincipal& janela_;
};

} // namespace velmar
