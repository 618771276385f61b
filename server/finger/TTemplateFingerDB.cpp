// The template store's statements.
#include "TTemplateFingerDB.h"

#include "TDM.h"
#include "base/TextEncoding.h"
#include "records/SqliteError.h"

#include <algorithm>
#include <stdexcept>

namespace velmar {

namespace {

// A null DM2 selects the process-wide module.
TDM& modulo(TDM* DM2) {
    return DM2 ? *DM2 : DM();
}

constexpr const char* kColunasLidas =
    "SELECT usuario, indiceDedo, rigidez, image, resolution, tamanho FROM Finger";

// A row read back. A row whose blob is shorter than its tamanho (only a damaged file can hold one) keeps
// the bytes the blob has: its tamanho is the true blob length, never more.
std::vector<TTemplateFinger> leLinhas(SqliteStatement& qry) {
    std::vector<TTemplateFinger> lista;
    while (qry.step()) {
        TTemplateFinger t;
        t.Usuario = qry.columnText(0);
        t.IndiceDedo = static_cast<int>(qry.columnInt(1));
        t.Rigidez = static_cast<int>(qry.columnInt(2));
        const std::string bytes = qry.columnText(3);
        t.Resolucao = static_cast<int>(qry.columnInt(4));
        // The stored size is clamped before use. A negative value gives an empty template, and a
        // value over kCapacidade cannot make defineTpt throw. The min with the blob length then
        // applies: tamanho 500 with a 480-byte blob keeps 480 bytes.
        const std::int64_t tamanho =
            std::clamp<std::int64_t>(qry.columnInt(5), 0, TTemplateFinger::kCapacidade);
        t.defineTpt(bytes.data(), std::min(bytes.size(), static_cast<std::size_t>(tamanho)));
        lista.push_back(std::move(t));
    }
    return lista;
}

// A LIKE pattern matching every text that starts with prefixo: '%', '_' and the escape character in it
// stand for themselves.
std::string padraoPrefixo(const std::string& prefixo) {
    // Each '%', '_' or '\' is escaped with '\' and a final '%' is appended. For example, "a_1"
    // becomes "a\_1%", which matches "a_12" but not "ab12". An empty prefix gives "%", which
    // matches every user.
    std::string padrao;
    for (char c : prefixo) {
        if (c == '%' || c == '_' || c == '\\')
            padrao += '\\';
        padrao += c;
    }
    return padrao + '%';
}

void apagaComErro(TDM* DM2, const std::string& sql, const std::string* parametro,
                  const std::string& textoErro) {
    try {
        // An exception from preparing, binding or stepping, including a SQLite error, is rethrown
        // as runtime_error. Its text is the operator's message, a carriage return, and the
        // original text.
        modulo(DM2).comBanco([&](SqliteDatabase& db) {
            auto qry = db.prepare(sql);
            if (parametro)
                qry.bind(1, *parametro);
            qry.step();
        });
    } catch (const std::exception& e) {
        throw std::runtime_error(textoErro + "\rErro: " + e.what());
    }
}

} // namespace

void TTemplateFingerDB::Cadastrar(const TTemplateFinger& TemplateFinger, TDM* DM2) {
    // The limit counts UTF-8 characters, not bytes. A user id of 20 accented letters (40 bytes) is
    // accepted, and one of 21 characters throws before the database is touched.
    if (text::utf8Length(TemplateFinger.Usuario) > kLarguraUsuario)
        throw std::invalid_argument("usuario com mais de " + std::to_string(kLarguraUsuario) +
                                    " caracteres: " + TemplateFinger.Usuario);
    modulo(DM2).comBanco([&](SqliteDatabase& db) {
        // The blob goes in as a text parameter turned into a BLOB by the cast: SQLite keeps every byte
        // (zeros included) unchanged.
        auto qry = db.prepare("INSERT INTO Finger(usuario, indiceDedo, rigidez, image, resolution, tamanho) "
                              "VALUES(?1, ?2, ?3, CAST(?4 AS BLOB), ?5, ?6)");
        const auto bytes = TemplateFinger.tpt();
        qry.bind(1, TemplateFinger.Usuario);
        qry.bind(2, TemplateFinger.IndiceDedo);
        qry.bind(3, TemplateFinger.Rigidez);
        // The template bytes are bound by pointer and length, so zero bytes inside the template
        // are not treated as an end.
        qry.bind(4, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        qry.bind(5, TemplateFinger.Resolucao);
        // The stored size is the template's own length, which matches the blob written beside it.
        qry.bind(6, TemplateFinger.tamanho());
        qry.step();
    });
}

std::vector<TTemplateFinger> TTemplateFingerDB::Lista(TDM* DM2) {
    return modulo(DM2).comBanco([&](SqliteDatabase& db) {
        // The rows come in sequencia order, which is the order they were added.
        auto qry = db.prepare(std::string(kColunasLidas) + " ORDER BY sequencia");
        return leLinhas(qry);
    });
}

std::vector<TTemplateFinger> TTemplateFingerDB::Consultar(const std::string& Usuario, TDM* DM2) {
    return modulo(DM2).comBanco([&](SqliteDatabase& db) {
        // The comparison is exact (=), unlike the LIKE deletions below.
        auto qry = db.prepare(std::string(kColunasLidas) + " WHERE usuario = ?1 ORDER BY sequencia");
        qry.bind(1, Usuario);
        return leLinhas(qry);
    });
}

bool TTemplateFingerDB::FingerExite(const std::string& usuario, int indiceDedo, TDM* DM2) {
    const std::string primeiro = modulo(DM2).comBanco([&](SqliteDatabase& db) {
        auto qry = db.prepare("SELECT usuario FROM Finger WHERE usuario = ?1 AND indiceDedo = ?2 "
                              "ORDER BY sequencia LIMIT 1");
        qry.bind(1, usuario);
        qry.bind(2, indiceDedo);
        // With no row the result is the empty string. Only an empty usuario then compares equal.
        return qry.step() ? qry.columnText(0) : std::string();
    });
    return primeiro == usuario;
}

int TTemplateFingerDB::Apagar(const std::string& Usuario, int IndiceDedo, TDM* DM2) {
    try {
        modulo(DM2).comBanco([&](SqliteDatabase& db) {
            auto qry =
                db.prepare(IndiceDedo != 0 ? "DELETE FROM Finger WHERE usuario = ?1 AND indiceDedo = ?2"
                                           : "DELETE FROM Finger WHERE usuario = ?1");
            qry.bind(1, Usuario);
            if (IndiceDedo != 0)
                qry.bind(2, IndiceDedo);
            qry.step();
        });
        return 0;
    } catch (const std::exception&) {
        return -1;
    }
}

void TTemplateFingerDB::ApagarUsuariosqueComecemCom(const std::string& Usuario, TDM* DM2) {
    const std::string padrao = padraoPrefixo(Usuario);
    // ESCAPE '\' is what makes the backslashes added by padraoPrefixo mark the next character as
    // literal.
    apagaComErro(DM2, "DELETE FROM Finger WHERE usuario LIKE ?1 ESCAPE '\\'", &padrao,
                 "Erro ao excluir templates que começam com " + Usuario);
}

void TTemplateFingerDB::ApagarUsuariosEXCETOqueComecemCom(const std::string& Usuario, TDM* DM2) {
    const std::string padrao = padraoPrefixo(Usuario);
    // NOT LIKE deletes every row whose user does not start with the prefix. An empty prefix
    // matches every user, so it deletes none.
    apagaComErro(DM2, "DELETE FROM Finger WHERE usuario NOT LIKE ?1 ESCAPE '\\'", &padrao,
                 "Erro ao excluir templates que NÃO começam com " + Usuario);
}

void TTemplateFingerDB::ApagaTodasAsDigitais(TDM* DM2) {
    // No parameter is bound, so apagaComErro skips its bind.
    apagaComErro(DM2, "DELETE FROM Finger", nullptr, "Erro ao excluir todas as digitais");
}

} // namespace velmar
