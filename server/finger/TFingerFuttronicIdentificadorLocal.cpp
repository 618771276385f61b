// Identification through the algorithm library.
#include "TFingerFuttronicIdentificadorLocal.h"

#include "base/OperatorLog.h"
#include "base/TextEncoding.h"
#include "sdk/TextosFutronic.h"

#include <algorithm>
#include <cstring>

namespace velmar {

namespace {

// The key of an identify record: the user id as single-byte text, cut to the key's 16 bytes. Plain
// ASCII ids (the usual digits) are copied as they are; the walk does this once per stored template.
void preencheChave(std::uint8_t (&chave)[FTR_TAMANHO_CHAVE], const std::string& usuario) {
    // Every byte must be below 0x80 for the id to be copied unconverted; otherwise it is converted
    // to single-byte text.
    const bool ascii = std::all_of(usuario.begin(), usuario.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const std::string ansi = ascii ? std::string() : text::utf8ToAnsi(usuario);
    const std::string& texto = ascii ? usuario : ansi;
    // At most 16 bytes are copied, so a 20-character id keeps its first 16. Bytes past a shorter
    // id keep whatever chave held; comparaComSonda value-initializes the record first.
    std::memcpy(chave, texto.data(), std::min(texto.size(), sizeof chave));
}

} // namespace

TFingerFuttronicIdentificadorLocal::TFingerFuttronicIdentificadorLocal(
    std::shared_ptr<const BibliotecaAlgoritmo> biblioteca, FTRHANDLE hDevice, TDM* DM2)
    : TFingerIdentificadorComum(DM2), biblioteca_(std::move(biblioteca)) {
    if (!biblioteca_)
        return;
    // A handle passed in is borrowed: finalizarHDevice stays false, so the destructor never
    // terminates it.
    if (hDevice != 0) {
        this->hDevice = hDevice;
        return;
    }
    // A failed initialize leaves hDevice at zero, so the destructor's check terminates nothing.
    finalizarHDevice = true;
    FTRHANDLE novo = 0;
    const std::int32_t rc = biblioteca_->f().MTInitialize(&novo);
    // rCode holds the last library result for callers to inspect.
    rCode = static_cast<std::uint32_t>(rc);
    if (rc != FTR_RC_OK) {
        // The server shows no dialogs: the warning goes to the operator log.
        escreveLog("Erro iniciando Algoritmo biométrico. Erro: " + textoErroSDK(rc));
        return;
    }
    this->hDevice = novo;
}

TFingerFuttronicIdentificadorLocal::~TFingerFuttronicIdentificadorLocal() {
    if (finalizarHDevice && hDevice != 0)
        biblioteca_->f().MTTerminate(hDevice);
}

bool TFingerFuttronicIdentificadorLocal::SetarRigidezIdentificacao(int valor) {
    if (!biblioteca_ || hDevice == 0)
        return false;
    // The lock serializes this change with identifications that use the same handle.
    CriticalSectionGuard guard(sinalTemplates());
    const std::int32_t rc =
        biblioteca_->f().MTSetParam(hDevice, FTR_PARAM_FAR_REQUERIDO, static_cast<uintptr_t>(valor));
    rCode = static_cast<std::uint32_t>(rc);
    return rc == FTR_RC_OK;
}

bool TFingerFuttronicIdentificadorLocal::identificar(TSensorEscopo& SensorEscopo) {
    TTemplateFinger& capturado = SensorEscopo.Template;
    // The result fields are cleared first, so a false return never leaves an earlier user in the
    // template.
    capturado.Usuario.clear();
    capturado.IndiceDedo = 0;
    if (!templateValido(capturado))
        return false;
    CriticalSectionGuard guard(sinalTemplates());
    if (!biblioteca_ || hDevice == 0)
        return false;
    const auto& f = biblioteca_->f();
    // The library reads the records and keeps its own copy of the probe; it never writes the bytes.
    FTR_DATA base{static_cast<std::uint32_t>(capturado.tamanho()),
                  const_cast<std::uint8_t*>(capturado.tpt().data())};
    // The probe is set once, and each stored template is then compared against it as a one-record
    // array.
    std::int32_t rc = f.MTSetBaseTemplate(hDevice, &base);
    rCode = static_cast<std::uint32_t>(rc);
    if (rc != FTR_RC_OK)
        return false;
    for (const TTemplateFinger& guardado : lstTemplates) {
        // Stored templates of size zero are skipped.
        if (guardado.tamanho() == 0)
            continue;
        FTR_REGISTRO_CASADO casado{};
        std::uint32_t casados = 0;
        rc = comparaComSonda(guardado, casado, casados);
        rCode = static_cast<std::uint32_t>(rc);
        // An unreadable stored template is reported and the walk continues, so rCode ends up
        // holding the last comparison's result.
        if (rc != FTR_RC_OK) {
            avisaIlegivel(guardado, textoErroSDK(rc));
            continue;
        }
        // The first stored template that matches wins, so the order of lstTemplates decides
        // between duplicates. Its finger, resolution and user are copied, together with the level
        // reached.
        if (casados > 0) {
            capturado.IndiceDedo = guardado.IndiceDedo;
            capturado.Resolucao = guardado.Resolucao;
            capturado.Usuario = guardado.Usuario;
            capturado.Rigidez = casado.nivelAtingido;
            return true;
        }
    }
    return false;
}

bool TFingerFuttronicIdentificadorLocal::templateLegivel(const TTemplateFinger& t) {
    if (!templateValido(t))
        return false;
    CriticalSectionGuard guard(sinalTemplates());
    if (!biblioteca_ || hDevice == 0)
        return false;
    // Every identification sets its own probe first, so taking the handle's probe here disturbs none.
    FTR_DATA dados{static_cast<std::uint32_t>(t.tamanho()), const_cast<std::uint8_t*>(t.tpt().data())};
    // The template becomes the probe and is compared against itself. Readable means that both
    // library calls succeeded; the match count is not checked.
    std::int32_t rc = biblioteca_->f().MTSetBaseTemplate(hDevice, &dados);
    if (rc == FTR_RC_OK) {
        FTR_REGISTRO_CASADO casado{};
        std::uint32_t casados = 0;
        rc = comparaComSonda(t, casado, casados);
    }
    rCode = static_cast<std::uint32_t>(rc);
    return rc == FTR_RC_OK;
}

std::int32_t TFingerFuttronicIdentificadorLocal::comparaComSonda(const TTemplateFinger& guardado,
                                                                 FTR_REGISTRO_CASADO& casado,
                                                                 std::uint32_t& casados) const {
    FTR_DATA dados{static_cast<std::uint32_t>(guardado.tamanho()),
                   const_cast<std::uint8_t*>(guardado.tpt().data())};
    FTR_REGISTRO_IDENTIFICACAO registro{};
    preencheChave(registro.chave, guardado.Usuario);
    registro.pData = &dados;
    FTR_ARRANJO_IDENTIFICACAO arranjo{1, &registro};
    FTR_ARRANJO_CASADOS resultado{1, &casado};
    // casados is zeroed so a failed call never leaves a stale count.
    casados = 0;
    return biblioteca_->f().MTIdentifyN(hDevice, &arranjo, &casados, &resultado);
}

bool TFingerFuttronicIdentificadorLocal::Autenticar(const std::string&, TSensorEscopo&) {
    CriticalSectionGuard guard(sinalTemplates());
    return false;
}

} // namespace velmar
