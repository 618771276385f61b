// The reader control of the second make as the driver and its matcher use it: readers announced by the
// control itself, capture started and stopped per reader, template extraction from the raw images it
// delivers, matching inside contexts. Results are the control's codes (ControleApi.h): 0 or more on
// success, negative on failure.
#pragma once

#include "TBitmap32.h"
#include "sdk/ControleApi.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace velmar {

class TGrFingerXCtrl {
public:
    using TEventoSensor = std::function<void(const std::string& idSensor)>;
    using TEventoImagem = std::function<void(const std::string& idSensor, int width, int height,
                                             const std::vector<std::uint8_t>& rawImage, int res)>;

    virtual ~TGrFingerXCtrl() = default;

    // The control's events, raised on the main loop's thread; one not set is skipped. Set them before
    // CapInitialize.
    TEventoSensor OnSensorPlug;
    TEventoSensor OnSensorUnplug;
    TEventoImagem OnImageAcquired;

    virtual int Initialize() = 0;
    // Afterwards the plug event comes for each reader present, and later for each one plugged.
    virtual int CapInitialize() = 0;
    virtual int Finalize() = 0;
    // No event is raised after it returns.
    virtual int CapFinalize() = 0;
    virtual int CreateContext(int& contextId) = 0;
    virtual int DestroyContext(int contextId) = 0;
    virtual int SetIdentifyParameters(int identifyThreshold, int identifyRotationTolerance, int context) = 0;
    virtual int GetIdentifyParameters(int& identifyThreshold, int& identifyRotationTolerance,
                                      int context) = 0;
    virtual int CapStartCapture(const std::string& idSensor) = 0;
    virtual int CapStopCapture(const std::string& idSensor) = 0;
    // tpt: room for tptSize bytes on entry; tptSize becomes the template size. The result is the image
    // quality (0 or more) or a negative code.
    virtual int Extract(const std::vector<std::uint8_t>& rawImage, int width, int height, int res,
                        std::uint8_t* tpt, int& tptSize, int context) = 0;
    virtual int IdentifyPrepare(std::span<const std::uint8_t> tpt, int context) = 0;
    // GRX_CASOU when the stored template matches the prepared probe.
    virtual int Identify(std::span<const std::uint8_t> tpt, int& score, int context) = 0;
    virtual int Verify(std::span<const std::uint8_t> queryTpt, std::span<const std::uint8_t> referenceTpt,
                       int& score, int context) = 0;
    // Pictures of an image: with the template's biometric details drawn on it, or plain.
    virtual int BiometricDisplay(std::span<const std::uint8_t> tpt, const std::vector<std::uint8_t>& rawImage,
                                 int width, int height, int res, TBitmap32& picture, int matchContext) = 0;
    virtual int CapRawImageToHandle(const std::vector<std::uint8_t>& rawImage, int width, int height,
                                    TBitmap32& picture) = 0;
    virtual int CapSaveRawImageToFile(const std::vector<std::uint8_t>& rawImage, int width, int height,
                                      const std::string& fileName, int imageFormat) = 0;
    virtual int GetGrFingerVersion(std::uint8_t& majorRelease, std::uint8_t& minorRelease) = 0;
};

} // namespace velmar
