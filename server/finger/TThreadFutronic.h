// The one capture thread that serves every plugged reader of the maker: configures the algorithm library
// once, then captures templates in a loop (identification or enrolment), switching between readers through
// the scanner library's base interface and handing frames, templates and status messages to the main loop.
#pragma once

#include "TBitmap32.h"
#include "base/Event.h"
#include "base/Guarded.h"
#include "base/WorkerThread.h"
#include "sdk/BibliotecaAlgoritmo.h"
#include "sdk/BibliotecaScanner.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velmar {

class MainLoop;

// One reader as the thread serves it.
struct BIOPERCONTEXT {
    int nDevice = 0;             // the reader's scanner interface
    std::uint64_t OutroDedo = 0; // until this tick (ms) a new capture on the reader is dropped; 0 = no hold
};

class TThreadFutronic {
public:
    // All three are called on the main loop's thread while the capture thread waits for them.
    using TonMsg = std::function<void(const std::string& Msg, int ErroCod, int nDevice)>;
    using TOnImagem =
        std::function<void(TThreadFutronic& ASender, const TBitmap32& bmp, int nInterface, int width,
                           int height, const FTR_DATA& Sample, int Qualidade, int NumDigitalAtual)>;
    using TOnTemplate =
        std::function<void(TThreadFutronic& ASender, int nInterface, const FTR_DATA& Sample, int Qualidade)>;

    // Opens the thread's library handle (MTInitialize). Without a library, or when that fails, the thread
    // keeps the reason in its message and ends as soon as it is started. The thread is not started here:
    // bind the events first, then start().
    // Handlers run on loop, which must outlive this object.
    TThreadFutronic(MainLoop& loop, std::shared_ptr<const BibliotecaAlgoritmo> algoritmo,
                    std::shared_ptr<const BibliotecaScanner> scanner);
    // Stops the thread at once (also while it waits for readers, a finger or the main loop) and releases
    // the library handle.
    ~TThreadFutronic();
    TThreadFutronic(const TThreadFutronic&) = delete;
    TThreadFutronic& operator=(const TThreadFutronic&) = delete;

    // Starts the capture loop (once).
    void start();

    TonMsg fonMsg;
    TOnImagem fOnImagem;
    TOnTemplate fOnTemplate;

    // 1 = identification captures, 0 = enrolment captures; read by the next capture.
    std::atomic<int> operacao{1};
    // When set, the capture in progress is cancelled at the library's next callback (and the flag cleared).
    std::atomic<bool> cancelarCaptura{false};
    // Set while at least one reader is known; the thread waits on it before every capture.
    Event eventoSemFingerPlugado{Event::Reset::Manual, false};
    const int NumDigitaisCadastro = 1;

    FTRHANDLE ftrHandle() const { return ftrHandle_; }

    // Back to the first reader of the table and its interface as the base interface. (Interface 0 would
    // leave a single reader on another interface without captures.)
    void ZeraidxDeviceAtual();
    // Requested false-accept level of the capture handle (library parameter 13).
    bool SetarFARN(int valor);
    // Enrolment always takes one sample: no effect, false.
    bool SetarNumDigitaisCadastro(int) { return false; }
    // Rebuilds the per-reader table: one element per reader interface, in the driver's list order; the
    // holds of elements that already existed are kept. The base interface follows the current position.
    void defineContextos(const std::vector<int>& interfaces);
    std::vector<BIOPERCONTEXT> contextos() const;
    // The interface of the reader now served.
    int nDeviceAtual() const;

    // For tests: the status message and code last set.
    std::string mensagemAtual() const;

private:
    void execute();
    void onStopRequested();
    static void controleCallback(void* contexto, std::uint32_t mascara, std::uint32_t* pResposta,
                                 std::uint32_t sinal, FTR_BITMAP* pQuadro);
    void trataCallback(std::uint32_t mascara, std::uint32_t* pResposta, std::uint32_t sinal,
                       FTR_BITMAP* pQuadro);
    bool configuraAlgoritmo();
    void defineMsg(const std::string& msg, std::uint32_t codigo);
    void defineFalha(std::int32_t resultado);
    void proximoDevice();
    void montaBitmap(const FTR_BITMAP& quadro, int numDigital);
    // Runs fn on the main loop and waits for it; gives up (fn then never runs) when the thread is stopped.
    // An error of fn stays here.
    void noLacoPrincipal(std::function<void()> fn);
    void notificaMsg();
    static std::uint64_t agoraMs();

    MainLoop& loop_;
    std::shared_ptr<const BibliotecaAlgoritmo> algoritmo_;
    std::shared_ptr<const BibliotecaScanner> scanner_;
    FTRHANDLE ftrHandle_ = 0;
    bool terminarAoIniciar_ = false;

    // The readers and the one in turn; held across every base-interface change too.
    struct Dispositivos {
        std::vector<BIOPERCONTEXT> lstBioPerContext{BIOPERCONTEXT{}};
        std::size_t idxDevicesAtual = 0;
    };
    Guarded<Dispositivos> dispositivos_;

    // The status message, set by the capture thread and raised on the main loop.
    struct Mensagem {
        std::string Msg;
        std::uint32_t rCode = 0;
        std::string MsgAnterior;
    };
    Guarded<Mensagem> mensagem_;

    std::mutex sinalImagem; // held while a frame is turned into a bitmap and handed over
    TBitmap32 bmp;
    std::uint32_t Qualidade = 0;
    std::vector<std::uint8_t> SampleAtual;
    int TemplateSize = 0;
    TThreadFutronic* celula_ = this; // the user context handed to the library points at this cell

    WorkerThread thread_{"TThreadFutronic"}; // last: joined before the members above go
};

} // namespace velmar
