// The reader control over the loaded control library (the maker's, or our simulated one): each operation
// one library call, and the library's events, which come on a thread of its own, handed to the main loop.
#pragma once

#include "TGrFingerXCtrl.h"
#include "sdk/BibliotecaControle.h"

#include <memory>

namespace velmar {

class MainLoop;

class TGrFingerXCtrlBiblioteca : public TGrFingerXCtrl {
public:
    // biblioteca may be nullptr (not loaded): Initialize then answers GRX_ERRO_INICIALIZAR and every other
    // operation GRX_NAO_INICIALIZADO, so no reader is ever announced. Create, use and destroy on the main
    // loop's thread; loop must outlive this object.
    TGrFingerXCtrlBiblioteca(MainLoop& loop, std::shared_ptr<const BibliotecaControle> biblioteca);
    // Ends capture handling (CapFinalize) when it was started; events queued meanwhile are dropped.
    ~TGrFingerXCtrlBiblioteca() override;

    int Initialize() override;
    int CapInitialize() override;
    int Finalize() override;
    int CapFinalize() override;
    int CreateContext(int& contextId) override;
    int DestroyContext(int contextId) override;
    int SetIdentifyParameters(int identifyThreshold, int identifyRotationTolerance, int context) override;
    int GetIdentifyParameters(int& identifyThreshold, int& identifyRotationTolerance, int context) override;
    int CapStartCapture(const std::string& idSensor) override;
    int CapStopCapture(const std::string& idSensor) override;
    int Extract(const std::vector<std::uint8_t>& rawImage, int width, int height, int res, std::uint8_t* tpt,
                int& tptSize, int context) override;
    int IdentifyPrepare(std::span<const std::uint8_t> tpt, int context) override;
    int Identify(std::span<const std::uint8_t> tpt, int& score, int context) override;
    int Verify(std::span<const std::uint8_t> queryTpt, std::span<const std::uint8_t> referenceTpt, int& score,
               int context) override;
    int BiometricDisplay(std::span<const std::uint8_t> tpt, const std::vector<std::uint8_t>& rawImage,
                         int width, int height, int res, TBitmap32& picture, int matchContext) override;
    int CapRawImageToHandle(const std::vector<std::uint8_t>& rawImage, int width, int height,
                            TBitmap32& picture) override;
    int CapSaveRawImageToFile(const std::vector<std::uint8_t>& rawImage, int width, int height,
                              const std::string& fileName, int imageFormat) override;
    int GetGrFingerVersion(std::uint8_t& majorRelease, std::uint8_t& minorRelease) override;

    bool carregada() const { return biblioteca_ != nullptr; }

private:
    static void plug(void* contexto, const char* idSensor);
    static void unplug(void* contexto, const char* idSensor);
    static void imagem(void* contexto, const char* idSensor, std::int32_t width, std::int32_t height,
                       const std::uint8_t* raw, std::int32_t res);
    // Runs fn on the main loop unless the control is gone by then.
    void noLaco(std::function<void()> fn);

    MainLoop& loop_;
    std::shared_ptr<const BibliotecaControle> biblioteca_;
    bool capIniciado_ = false;
    // Cleared when the control goes: events queued on the main loop meanwhile do nothing. Main loop only.
    std::shared_ptr<bool> vivo_ = std::make_shared<bool>(true);
};

} // namespace velmar
