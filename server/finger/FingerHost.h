// What the fingerprint module needs of the rest of the program: the controllers (display texts during an
// enrolment), the main window (forwarding, device list) and the central link. The program plugs these in.
#pragma once

#include <string>

namespace velmar {

class FingerHost {
public:
    virtual ~FingerHost() = default;

    // The first plugged controller's serial number, or "SEM_PLC".
    virtual std::string NumSeriePLCPadrao() = 0;
    // A command for a controller; its result is not used. Called on request threads.
    virtual void comando(const std::string& numeroSerie, int nRele, int releTempo, const std::string& texto,
                         int textoTempo) = 0;
    // The main window's forwarding of an input, as keypad input is forwarded (main loop thread).
    virtual void textoRecebido(const std::string& texto, const std::string& NumeroSerie,
                               const std::string& dispositivo) = 0;
    // Whether an image address is configured: the image text is built only then (main loop thread).
    virtual bool querImagem() = 0;
    virtual void BMPRecebido(const std::string& BMP, const std::string& NumeroSerie,
                             const std::string& dispositivo) = 0;
    // The device list: add a reader unless present, remove one; each redraws the list (main loop thread).
    virtual void leitorNaLista(const std::string& ns) = 0;
    virtual void leitorForaDaLista(const std::string& ns) = 0;
    // The central link's registrations; errors are the host's to swallow (main loop thread).
    virtual void registraOnline(const std::string& ns) = 0;
    virtual void registraOffline(const std::string& ns) = 0;
};

} // namespace velmar
