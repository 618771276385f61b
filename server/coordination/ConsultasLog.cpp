// The event-log queries in progress and their bound.
#include "ConsultasLog.h"

#include "base/OperatorLog.h"
#include "records/TdmCache.h"

#include <algorithm>
#include <exception>
#include <optional>

namespace velmar {

namespace {

// One query's place among those in progress, given back when it goes.
class Vaga {
public:
    explicit Vaga(std::shared_ptr<std::atomic<std::size_t>> contador) : contador_(std::move(contador)) {}
    ~Vaga() { contador_->fetch_sub(1); }
    Vaga(const Vaga&) = delete;
    Vaga& operator=(const Vaga&) = delete;

private:
    std::shared_ptr<std::atomic<std::size_t>> contador_;
};

class ConsultaEmAndamento : public PieceSource {
public:
    ConsultaEmAndamento(std::shared_ptr<std::atomic<std::size_t>> contador, TdmCache& registros,
                        std::chrono::local_days dataIni, std::chrono::local_days dataFim, std::size_t linhas)
        : vaga_(std::move(contador)), paginas_(registros, dataIni, dataFim, linhas) {
        mais_ = paginas_.next(*primeira_);
    }

    bool next(std::string& out) override {
        if (primeira_) {
            out += *primeira_;
            primeira_.reset();
            return mais_;
        }
        try {
            return paginas_.next(out);
        } catch (const std::exception& e) {
            // Part of the answer is already with the reader: the answer is cut short, and the log says why.
            escreveLog(std::string("Erro ao consultar o log de eventos: ") + e.what());
            throw;
        }
    }

private:
    Vaga vaga_; // first: given back however the construction ends
    PaginasLog paginas_;
    std::optional<std::string> primeira_{std::in_place};
    bool mais_ = false;
};

} // namespace

ConsultasLog::ConsultasLog(TdmCache& registros, std::size_t maximo, std::size_t linhasPorPagina)
    : registros_(registros), maximo_(std::max<std::size_t>(1, maximo)), linhasPorPagina_(linhasPorPagina),
      emAndamento_(std::make_shared<std::atomic<std::size_t>>(0)) {}

std::unique_ptr<PieceSource> ConsultasLog::abre(std::chrono::local_days dataIni,
                                                std::chrono::local_days dataFim) {
    std::size_t atual = emAndamento_->load();
    do {
        if (atual >= maximo_) {
            recusas_.log("Consulta do log de eventos recusada: " + std::to_string(maximo_) +
                         " consultas ja em andamento (MAX_CONSULTAS_LOG)");
            return nullptr;
        }
    } while (!emAndamento_->compare_exchange_weak(atual, atual + 1));
    return std::make_unique<ConsultaEmAndamento>(emAndamento_, registros_, dataIni, dataFim,
                                                 linhasPorPagina_);
}

} // namespace velmar
