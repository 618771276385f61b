// Service mode: a plain loop, no window; balloons and warnings go to the operator log.
#pragma once

#include "HeadlessWindowView.h"
#include "ProgramFront.h"
#include "base/HeadlessMainLoop.h"

namespace velmar {

class HeadlessFront : public ProgramFront {
public:
    HeadlessFront();

    MainLoop& loop() override { return loop_; }
    MainWindowView& view() override { return view_; }
    void criaJanela(TfrmPrincipal&, LogMemo&, ControleServidor, const std::string&) override {}
    void linhasAnexadas(std::span<const std::string>) override {}
    void executa() override { loop_.run(); }
    void quit() override { loop_.quit(); }
    // Without a window there is nothing to show: the request is taken and ignored.
    void pedidoMostrar() override {}
    void fechaJanelas() override {}

private:
    HeadlessMainLoop loop_;
    HeadlessWindowView view_;
};

} // namespace velmar
