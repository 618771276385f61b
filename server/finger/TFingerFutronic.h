// The reader driver for the maker's USB readers: finds them on the scanner library's 128 interfaces (at
// start and whenever a USB device arrives or leaves), names them by serial number, and turns the capture
// thread's frames, templates and messages into the driver model's events.
#pragma once

#include "MonitorUsb.h"
#include "TFingerComum.h"
#include "TThreadFutronic.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace velmar {

class MainLoop;

class TFingerFutronic : public TFingerComum,
                        public ReaderCapture,
                        public ReaderBlink,
                        public ReaderSnapshot,
                        public ReaderCaptureMode {
public:
    // Either library may be missing (nullptr): no reader is then found and nothing is captured. With
    // monitorUsb, a udev monitor rescans on USB arrivals and removals; a simulated scanner library
    // tells its own plugs and unplugs instead. Create, use and destroy the driver on loop's thread; loop
    // must outlive it.
    TFingerFutronic(MainLoop& loop, std::shared_ptr<const BibliotecaAlgoritmo> algoritmo,
                    std::shared_ptr<const BibliotecaScanner> scanner, bool monitorUsb = true);
    ~TFingerFutronic() override;

    std::string mensagemErro(int codigo) override;
    void disparaSensorPlugado(TFingerComum& Sender, const std::string& idSensor) override;
    void disparaSensorDesplugado(TFingerComum& Sender, const std::string& idSensor) override;
    // The first reader scan, then the capture thread starts.
    void inicializa() override;
    // Sets the capture handle's requested false-accept level; the one thread serves every reader.
    void IniciarCaptura(const std::string& idSensor, int identificacaoThreshold) override;
    // Blinks the reader's diodes: green 1.5 s, then red 0.5 s, on the calling thread. The device is opened
    // for the call; a reader that cannot be opened is reported through the message event.
    void identificaSensor(const std::string& idSensor) override;
    void ParaCaptura(const std::string& idSensor) override;
    // Saves the reader's last frame (the first reader's when SensorId is empty) as a bitmap file; nothing
    // is written when the reader has no frame.
    void SalvarBMP(const std::string& Path, const std::string& SensorId) override;
    // Enrolment always takes one sample: false.
    bool SetaNumDigitaisCadastro(int Num) override;
    // 1 = identification captures, 0 = enrolment captures; the capture in progress ends.
    void mudaOperacao(const std::string& sensorID, int operacao) override;
    // One capture thread serves every reader: its mode is every reader's.
    int operacao(const std::string& sensorID) const override;

    // The level is the capture handle's, nothing else is kept per reader and the library has no version
    // text to show: no tuning and no version.
    ReaderCapture* capture() override { return this; }
    ReaderBlink* blink() override { return this; }
    ReaderSnapshot* snapshot() override { return this; }
    ReaderCaptureMode* captureMode() override { return this; }
    FTRHANDLE hDevice() const;
    // Rescans the interfaces and brings the reader list and the thread's table up to date.
    void atualizaSensores();
    void atualizaContextos();
    TThreadFutronic* ThreadFutronic() { return ThreadFutronic_.get(); }

    // The id of a reader: its 8 serial bytes as characters; for a reader whose serial number cannot be
    // read (the call failed, or all bytes are 0xFF) "SEM_SERIE_" and its interface in three digits, which
    // stays the same as long as the reader stays on that interface.
    static std::string idDoLeitor(const std::uint8_t* serial, bool lido, int nInterface);
    // What the operator reads when the reader on interface n cannot be opened: erro is the system's error
    // number the scanner library left (its text, not a library result code).
    static std::string textoFalhaAbertura(int nInterface, int erro);

private:
    void ThreadImagem(const TBitmap32& bmp, int nInterface, int width, int height, int NumDigitalAtual);
    void ThreadTemplate(int nInterface, const FTR_DATA& Sample, int Qualidade);
    void ThreadMsg(const std::string& Msg, int ErroCod, int nDevice);
    // The reader id on interface n; empty when it could not be read (the message event tells why).
    std::string leIdDoLeitor(int n);
    static void avisoSimulado(void* contexto);
    void agendaAtualizacao();

    MainLoop& loop_;
    std::shared_ptr<const BibliotecaAlgoritmo> algoritmo_;
    std::shared_ptr<const BibliotecaScanner> scanner_;
    std::unique_ptr<TThreadFutronic> ThreadFutronic_;
    bool fonteLigada_ = false;
    bool avisoSimuladoLigado_ = false;
    int NumDigitaisCadastro_ = 1;
    // Cleared when the driver goes: rescans queued on the main loop meanwhile do nothing. Main loop only.
    std::shared_ptr<bool> vivo_ = std::make_shared<bool>(true);
    std::unique_ptr<MonitorUsb> monitor_;
};

} // namespace velmar
