// The reader driver over libfprint: every reader libfprint supports, served by libfprint's own GLib
// main context on a thread of its own. Readers come and go with libfprint's device signals; an
// identification runs on every idle reader against the gallery of stored prints; enrolment is libfprint's
// own, in as many touches as the reader needs. Every event reaches the main loop like the other makes'.
#pragma once

#include "base/Guarded.h"
#include "finger/TFingerComum.h"
#include "finger/TTemplateFinger.h"

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmar {

class MainLoop;

class TFingerLibfprint : public TFingerComum, public ReaderEnrolment {
public:
    // Nothing starts before inicializa. Create, use and destroy on loop's thread (the gallery and the
    // enrolment calls may come from any thread); loop must outlive the driver.
    explicit TFingerLibfprint(MainLoop& loop);
    // Cancels every running operation, closes the readers, ends libfprint's loop and joins its thread.
    ~TFingerLibfprint() override;

    // The text of a libfprint device error code (FpDeviceError); empty for an unknown code.
    std::string mensagemErro(int codigo) override;
    void disparaSensorPlugado(TFingerComum& Sender, const std::string& idSensor) override;
    void disparaSensorDesplugado(TFingerComum& Sender, const std::string& idSensor) override;
    // Starts libfprint's thread: it enumerates the readers, opens each one and announces it.
    void inicializa() override;

    // The running identification on idSensor gives way to libfprint's enrolment of this finger; the
    // print made carries the user id and finger (1 to 10; other indexes as an unknown finger). A failed
    // attempt starts again until terminaCadastro.
    void iniciaCadastro(const std::string& idSensor, const std::string& usuario, int idxDedo) override;
    void terminaCadastro(const std::string& idSensor) override;
    bool capturaDuplicada(const TSensorEscopo& SensorEscopo) const override;
    // Identification runs on every open reader for as long as the driver lives, and libfprint has no
    // threshold, light, image or version of ours: enrolment is the one ability beyond the common part.
    ReaderEnrolment* enrolment() override { return this; }

    // The stored prints the readers identify against, in matching order; any thread. Running
    // identifications start again with it; prints that left it are deleted from readers that store
    // prints themselves. Templates that are not libfprint prints are left out.
    void atualizaGaleria(const std::vector<TTemplateFinger>& galeria);

    // A reader's id: libfprint's driver name and its device id ("virtual_device_storage-0").
    static std::string idDoLeitor(const std::string& driver, const std::string& deviceId);

    struct Fio; // libfprint's thread and everything it owns

private:
    friend struct Fio;
    enum class Resultado { Identificado, NaoIdentificado, Cadastrado, Duplicado };
    // Main loop side of a result of libfprint's thread.
    void resultado(const std::string& idSensor, Resultado tipo, const TTemplateFinger& t);
    void toque(const std::string& idSensor);
    bool cadastroPedido(const std::string& idSensor);

    MainLoop& loop_;
    std::mutex sinalGaleria_; // fio_ while it is created, and the gallery given before that
    std::unique_ptr<Fio> fio_;
    std::optional<std::vector<TTemplateFinger>> galeriaPendente_;
    // Cleared when the driver goes: results queued on the main loop meanwhile do nothing. Main loop only.
    std::shared_ptr<bool> vivo_ = std::make_shared<bool>(true);
    const TSensorEscopo* duplicada_ = nullptr; // the entry being raised as a refused enrolment

    // Readers with an enrolment asked for: their identification results are not raised meanwhile, and
    // an enrolment result arriving after the enrolment gave up is dropped.
    Guarded<std::set<std::string>> pedidos_;
};

} // namespace velmar
