// Forwards input events through the central server, one at a time, and hands each reply to the
// coordinator like a direct reply. While the link is down the link is asked to reconnect and the
// controller shows that there is no connection (the event's record says so), or, with the setting
// CONFIG/OFFLINE_SEM_PXY on, the offline list decides the event.
#pragma once

#include "coordination/CentralForwarder.h"
#include "coordination/ForwardingFigures.h"
#include "coordination/TThreadFila.h"

namespace velmar {

class TConfigIni;

class TDMClientPxy;
class TPLCCtrl;

class TThreadComunicaPxy : public CentralForwarder {
public:
    static constexpr const char* kSemConexao = "SEM CONEXAO PXY";
    static constexpr int kSemConexaoTempoMs = 2000;

    // Starts at once. Both must outlive this object.
    // config (read for each event) must outlive this object.
    TThreadComunicaPxy(TDMClientPxy& dmPxy, TPLCCtrl& P, const TConfigIni& config);

    void add(TItemThreadComunicaPxy item) override { fila.add(std::move(item)); }
    void para() override { fila.requestStop(); }
    std::size_t pendentes() const { return fila.pendentes(); }
    const ForwardingFigures& figuras() const { return figuras_; }

private:
    void processaItem(TItemThreadComunicaPxy item);
    // Shows the no-connection text on the event's controller and completes the event's record with it;
    // false when it is not a controller.
    bool mostraSemConexao(const TItemThreadComunicaPxy& item);
    // With CONFIG/OFFLINE_SEM_PXY on, decides the event from the offline list; false when it is off.
    bool decideOffline(const TItemThreadComunicaPxy& item);

    TDMClientPxy& DMClientPxy;
    TPLCCtrl& PLCCtrl;
    const TConfigIni& config_;
    ForwardingFigures figuras_;
    TThreadFila fila; // last: its thread uses the members above and is joined first
};

} // namespace velmar
