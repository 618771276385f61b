// The SQL statements on the table Finger: one statement per operation, every value a bound parameter.
#pragma once

#include "TTemplateFinger.h"

#include <string>
#include <vector>

namespace velmar {

class TDM;

class TTemplateFingerDB {
public:
    // DM2 = nullptr means the process-wide DM(). Texts are UTF-8.

    // Appends one row. Throws SqliteError when the write fails and std::invalid_argument for a user id
    // longer than the column's 20 characters; nothing is stored then.
    static void Cadastrar(const TTemplateFinger& TemplateFinger, TDM* DM2 = nullptr);
    // Every row, in the order they were added.
    static std::vector<TTemplateFinger> Lista(TDM* DM2 = nullptr);
    // The rows of one user (exact comparison), in the order they were added.
    static std::vector<TTemplateFinger> Consultar(const std::string& Usuario, TDM* DM2 = nullptr);
    // True when a row has this user and finger index, and also for an empty user id with no row (the
    // empty text read from no row equals the empty argument).
    static bool FingerExite(const std::string& usuario, int indiceDedo, TDM* DM2 = nullptr);
    // Deletes the user's rows, only those with this finger index when it is not 0, in one transaction.
    // 0 on success (also when nothing matched); -1 on any failure, which is swallowed.
    static int Apagar(const std::string& Usuario, int IndiceDedo, TDM* DM2 = nullptr);
    // Delete the rows whose user id starts (or does not start) with Usuario: a plain prefix, with '%'
    // and '_' taken as themselves. Throw std::runtime_error with the operator's text on failure.
    static void ApagarUsuariosqueComecemCom(const std::string& Usuario, TDM* DM2 = nullptr);
    static void ApagarUsuariosEXCETOqueComecemCom(const std::string& Usuario, TDM* DM2 = nullptr);
    static void ApagaTodasAsDigitais(TDM* DM2 = nullptr);

    // The widest user id the table holds, in characters.
    static constexpr std::size_t kLarguraUsuario = 20;
};

} // namespace velmar
