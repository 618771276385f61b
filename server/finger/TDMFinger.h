// The fingerprint module as the rest of the program sees it: one reader driver and one matcher, live
// enrolment with its controller dialogue, import and deletion of templates, and identified fingers
// forwarded like keypad input with the device kind "finger".
#pragma once

#include "FingerHost.h"
#include "TFingerComum.h"
#include "TFingerIdentificadorComum.h"
#include "base/Event.h"
#include "base/MetricCounter.h"
#include "base/WaitableGuarded.h"
#include "coordination/FingerModule.h"
#include "sdk/BibliotecaAlgoritmo.h"
#include "sdk/BibliotecaControle.h"
#include "sdk/BibliotecaScanner.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velmar {

class MainLoop;

class TDM;

class TDMFinger : public FingerModule {
public:
    // Takes the driver and the matcher, binds the driver's four events and calls its inicializa: readers
    // plugged now are announced from here on. disponivel false (the maker's algorithm library is missing)
    // makes every fingerprint operation answer "ERRO DESCONHECIDO". Create and destroy on the main loop's
    // thread.
    TDMFinger(FingerHost& host, std::unique_ptr<TFingerComum> leitor,
              std::unique_ptr<TFingerIdentificadorComum> identificador, bool disponivel);
    // The module with the maker's driver and matcher over the two libraries (either may be nullptr).
    // The drivers hand their events to loop, which must outlive the module.
    static std::unique_ptr<TDMFinger> criaFutronic(FingerHost& host, MainLoop& loop,
                                                   std::shared_ptr<BibliotecaAlgoritmo> algoritmo,
                                                   std::shared_ptr<BibliotecaScanner> scanner,
                                                   bool monitorUsb, TDM* DM2 = nullptr);
    // The module with the second make's driver and matcher over its reader control library (nullptr when
    // it is missing: every fingerprint operation then answers "ERRO DESCONHECIDO"). The control's
    // initialisation errors and version go to caixaMensagem (the window's message box), or to the
    // operator log without one.
    static std::unique_ptr<TDMFinger>
    criaGriaule(FingerHost& host, MainLoop& loop, std::shared_ptr<BibliotecaControle> controle,
                std::function<void(const std::string&)> caixaMensagem = nullptr, TDM* DM2 = nullptr);
    // Ends a waiting enrolment at once (it answers "TIME OUT"), waits for calls in progress, then frees
    // the driver (its capture thread stops) and the matcher. Calls that come later answer
    // "ERRO DESCONHECIDO".
    ~TDMFinger() override;
    // The first step of the destructor, for a program that stops its edges before it frees the module:
    // a waiting enrolment ends at once ("TIME OUT") and later calls answer "ERRO DESCONHECIDO". Returns
    // without waiting; the module stays usable by its own threads.
    void encerra();
    TDMFinger(const TDMFinger&) = delete;
    TDMFinger& operator=(const TDMFinger&) = delete;

    // --- FingerModule; every one callable from any thread.
    std::string numeroSeriePadrao() override;
    // Live enrolment on reader nsFinger (empty: the default reader), guided on controller nsPLC (empty: the
    // default controller): the template text, "DIGITAL JA EXISTE", "DIGITAL JA CADASTRADA",
    // "NUMERO DE SERIE NAO ENCONTRADO" or "TIME OUT" after 5 s without a finger (a reader whose
    // enrolment takes several touches restarts the 5 s at every touch). One at a time.
    std::string cadastraDigital(const std::string& nsFinger, const std::string& nsPLC,
                                const std::string& usuario, int idxDedo) override;
    std::string cadastraTemplateDigital(const std::string& templateTexto) override;
    std::string excluiDigital(const std::string& usuarioID, int idxDedo) override;
    std::string excluiTodasDigitais(const std::string& usuarioID) override;

    // --- Figures for monitoring (any thread)
    struct Figuras {
        MetricCounter identificadas;    // a captured finger matched a user
        MetricCounter naoIdentificadas; // a captured finger matched no one
        MetricCounter cadastradas;      // live enrolments that stored a finger
        MetricCounter duplicadas;       // live enrolments refused: the finger is someone's already
        MetricCounter semDedo;          // live enrolments that ended without a finger ("TIME OUT")
    };
    const Figuras& figuras() const { return figuras_; }
    std::size_t leitoresConectados();

    TFingerComum& FingerLeitor() { return *FingerLeitor_; }
    TFingerIdentificadorComum& FingerIdentificador() { return *FingerIdentificador_; }
    bool disponivel() const { return disponivel_; }

    // The image text of a frame: width, height, then each pixel's blue byte from the top row, each number
    // in decimal filled with zeros to 3 digits (a longer number keeps its first 3 digits).
    static std::string textoImagem(const TBitmap32& bmp);

    // How long an enrolment waits for its finger.
    static constexpr int kEsperaCadastroMs = 5000;

private:
    enum class EstadoCadastro { Ocioso, Aguardando, Tratando, Tratado, Falhou };

    void SensorPlugado(TSensorEscopo& SensorEscopo);
    void SensorDesplugado(const std::string& idSensor);
    void ImagemCapturada(const std::string& idSensor, TSensorEscopo& SensorEscopo);
    void FingerMsg(const std::string& idSensor, const std::string& Msg);
    void ToqueCadastro(const std::string& idSensor);
    void mudaOperacao(const std::string& idSensor, int operacao);
    bool temLeitor(const std::string& ns);
    bool entra();
    void sai();
    // Runs f as one call of the module: "ERRO DESCONHECIDO" while it is unavailable or closing; a call
    // in progress holds the destructor back until it returns.
    template <typename F>
    std::string chamada(F&& f);
    std::string cadastraDigitalTravado(const std::string& nsFinger, const std::string& nsPLC,
                                       const std::string& usuario, int idxDedo);

    FingerHost& host_;
    std::unique_ptr<TFingerComum> FingerLeitor_;
    std::unique_ptr<TFingerIdentificadorComum> FingerIdentificador_;
    const bool disponivel_;

    std::mutex sinalCadastramento; // held for a whole enrolment
    Event evento_cadastro_terminou{Event::Reset::Auto, false};

    // Reached from HTTP threads, the main loop and the enrolment; shutdown waits here until no module
    // call is in flight.
    struct Estado {
        EstadoCadastro cadastro = EstadoCadastro::Ocioso;
        std::string codigoCadastro;
        int idxDedoCadastro = 0;
        std::string idSensorCadastro;
        std::string digitalCadastrada;
        std::chrono::steady_clock::time_point prazoCadastro; // the wait ends here unless a touch moves it
        std::vector<std::string> leitores; // ids of the plugged readers, in the driver's order
        bool encerrando = false;
        int emCurso = 0;
    };
    WaitableGuarded<Estado> estado_;
    Figuras figuras_;
#include "base/MetricCounter.h"
};

} // namespace velmar
