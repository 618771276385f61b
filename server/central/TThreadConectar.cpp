// The connection thread of the central server link.
#include "TThreadConectar.h"

#include "TDMClientPxy.h"

namespace velmar {

TThreadConectar::TThreadConectar(TDMClientPxy& dm) : DMClientPxy(dm) {
    thread.start([this] { DMClientPxy.executaThreadConectar(*this); },
                 [this] {
                     eventoDisconectado.set();
                     DMClientPxy.interrompeTentativa();
                 });
}

} // namespace velmar
