// All settings of VelmarSrv: config.ini read once into memory, every change written back at once.
#pragma once

#include "IniFile.h"
#include "base/Guarded.h"

#include <memory>
#include <string>

namespace velmar {

// Installation defaults for a first start; the installer or the operator changes them in config.ini.
inline constexpr const char* kUrlProcessamentoPadrao = "http://127.0.0.1:8000/processamento";
inline constexpr const char* kServidorPxyPadrao = "central.example.com";
inline constexpr const char* kLeitorDigitalPadrao = "futronic";
inline constexpr int kMaxConexoesClientePadrao = 256;
inline constexpr int kDiasAuditoriaPadrao = 365;
inline constexpr int kMaxConsultasLogPadrao = 4;

class TConfigIni {
public:
    // Opens (creating when missing) the config.ini at caminho, reads every key and writes back
    // every key but SERVIDOR_PXY, so that after a first start the file lists them all.
    explicit TConfigIni(std::string caminho);

    // The full path of config.ini in the program folder; creates the folder when missing.
    static std::string caminhoIni();

    // Properties: reads give the value in memory; writes store it and write its key at once.
    bool usarPost() const;
    void setUsarPost(bool v);
    std::string urlProcessamento() const;
    void setUrlProcessamento(const std::string& v);
    int CacheTipo() const;
    void setCacheTipo(int v);
    bool usarProxy() const;
    void setUsarProxy(bool v);
    std::string PortaTCP() const;
    void setPortaTCP(const std::string& v);
    bool falaSempreDireto() const;
    void setFalaSempreDireto(bool v);
    // While the central server link is down: false (the default) decides nothing for the event (its
    // controller shows that there is no connection); true decides it from the offline list, as when the
    // processing page cannot be reached.
    bool offlineSemPxy() const;
    void setOfflineSemPxy(bool v);
    int conexaoTimeOut() const;
    void setConexaoTimeOut(int v);
    int leituraTimeOut() const;
    void setLeituraTimeOut(int v);
    bool padraoDataSnap() const;
    void setPadraoDataSnap(bool v);
    std::string urlBMP() const;
    void setUrlBMP(const std::string& v);
    // The fingerprint reader make ("futronic" or "griaule"); the program reads it once at start.
    std::string LeitorDigital() const;
    void setLeitorDigital(const std::string& v);
    // Kept in memory only: never written back.
    std::string servidorPxy() const;
    void setServidorPxy(const std::string& v);
    // The central server link's other settings, read only like SERVIDOR_PXY: its port (PORTA_PXY),
    // whether it uses TLS (PXY_TLS), an extra certificate authority file (PXY_CA) and the account's
    // user name (USUARIO_PXY). The account's password is never kept in this file.
    int portaPxy() const;
    void setPortaPxy(const int& v);
    bool pxyTls() const;
    void setPxyTls(const bool& v);
    std::string pxyCa() const;
    void setPxyCa(const std::string& v);
    std::string usuarioPxy() const;
    void setUsuarioPxy(const std::string& v);
    // Open HTTP connections one client address may hold (MAX_CONEXOES_CLIENTE, read once at start
    // like the keys above); not a number reads as the default, and a value below 1 too (logged).
    int maxConexoesCliente() const;
    void setMaxConexoesCliente(const int& v);
    // Days the audit trail keeps its entries (DIAS_AUDITORIA, 1 to 36500, read once at start).
    int diasAuditoria() const {
        return valores_.with([](const Valores& v) { return v.fDiasAuditoria; });
    }
    // The TLS listener, read once at start and never written back: its port (PORTA_HTTPS, 0 = off, the
    // default), the certificate and key files (CERTIFICADO_HTTPS, CHAVE_HTTPS; both empty: a
    // self-signed pair in the program folder) and whether the plain listener stays closed once the TLS
    // one runs (SOMENTE_HTTPS).
    struct Https {
        int porta = 0;
        std::string certificado;
        std::string chave;
        bool somente = false;
    };
    Https https() const {
        return valores_.with([](const Valores& v) { return v.fHttps; });
    }
    // Event-log queries answered at once (MAX_CONSULTAS_LOG, read once at start like the keys above);
    // one more is refused at once. Not a number, or outside 1..1000, reads as the default (logged).
    int maxConsultasLog() const;
    void setMaxConsultasLog(const int& v);

    // The settings password. Only its salted hash is kept, in memory and in PROTECAO/SENHA_CONFIG;
    // an empty password means none is set, a set one has at least kMinSenhaConfig characters. The new
    // password holds at once; false when the file could not be written.
    static constexpr std::size_t kMinSenhaConfig = 5;
    bool setSenhaConfig(const std::string& senhaEmClaro);
    bool temSenhaConfig() const;
    bool confereSenhaConfig(const std::string& digitada) const;
    std::string senhaConfigArmazenada() const;

    // Any key of any section, read from the file each time; empty when absent.
    std::string ler(const std::string& secao, const std::string& identificador) const;
    bool secaoExiste(const std::string& secao) const;
    bool identificadorExiste(const std::string& secao, const std::string& identificador) const;

    // The settings password's key, in any letter case: remote clients read it as the empty text.
    static bool chaveSenhaConfig(const std::string& secao, const std::string& identificador);

    // Writes any key; for some keys of section "CONFIG" (exact case) also updates the value in
    // memory. Whole-number keys are checked first (a value that is not one, or outside the key's range,
    // answers "VALOR INTEIRO INVALIDO" and writes nothing). The settings password is set as the window
    // sets it (hashed, in force at once; shorter than kMinSenhaConfig answers "valor invalido").
    // Returns "OK", "VALOR INTEIRO INVALIDO", "valor invalido" or "ERRO DESCONHECIDO".
    std::string escrever(const std::string& secao, const std::string& identificador,
                         const std::string& valor);

    // Writes every property but servidorPxy back to the file.
    void persisteINI();

    // Cuts text to largura characters, or pads it: blanks on the right for tipo 'S', else '0's on the left.
    static std::string completaTexto(const std::string& texto, int largura, char tipo);

    const std::string& caminho() const { return ini_.path(); }

private:
    bool gravaChave(const std::string& secao, const std::string& chave, const std::string& valor);

    // The settings in memory, read and written from several threads.
    struct Valores {
        bool FusarPost = true;
        std::string FurlProcessamento = kUrlProcessamentoPadrao;
        int FCacheTipo = 0;
        bool FusarProxy = true;
        std::string FPortaTCP = "8080";
        std::string FSenhaConfig; // the stored hash, never the password
        bool FfalaSempreDireto = true;
        bool FofflineSemPxy = false;
        int FconexaoTimeOut = 4500;
        int FleituraTimeOut = 2000;
        bool FpadraoDataSnap = false;
        std::string fServidorPxy = kServidorPxyPadrao;
        int fPortaPxy = 321;
        bool fPxyTls = true;
        std::string fPxyCa;
        std::string fUsuarioPxy = "adm";
        int fMaxConexoesCliente = kMaxConexoesClientePadrao;
        int fDiasAuditoria = kDiasAuditoriaPadrao;
        int fMaxConsultasLog = kMaxConsultasLogPadrao;
        Https fHttps;
        std::string FurlBMP;
        std::string FLeitorDigital = kLeitorDigitalPadrao;
    };
    Guarded<Valores> valores_;
    IniFile ini_;
};

// A whole decimal number with an optional sign, nothing else; false when text is not one.
bool leInteiro(const std::string& text, int& value);

} // namespace velmar
