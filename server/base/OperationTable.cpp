// The operation set as data.
#include "OperationTable.h"

#include "ResultWords.h"
#include "TextEncoding.h"
#include "TextRules.h"
#include "VelmarOperations.h"

namespace velmar {

namespace {

using A = std::vector<ArgValue>;
// Short aliases for the three kinds, used in the argument rows of the table below.
constexpr ArgKind T = ArgKind::Text;
constexpr ArgKind L = ArgKind::LenientInt;
constexpr ArgKind S = ArgKind::StrictInt;

} // namespace

// Built once, on first call, as a function-local static, so the pointers that findOperation and
// findRemoteOperation return stay valid for the rest of the program. After name, remote name,
// arguments and call, a row may add, in order: wait, busy word, consulta and pieces.
const std::vector<Operation>& operationTable() {
    static const std::vector<Operation> table = {
        {"comando",
         nullptr,
         {{"numeroSerie", T, "numeroSerie", "numeroSerie"},
          {"nRele", L, "nRele", "nRele"},
          {"releTempo", L, "releTempo", "releTempo"},
          {"texto", T, "texto", "texto"},
          {"textoTempo", L, "textoTempo", "txttempo"}},
         [](VelmarOperations& o, const A& a) {
             // Each index follows the order of args: a[1] and a[2] are nRele and releTempo as
             // numbers, and a[3] is the display text.
             return o.comando(a[0].text, a[1].number, a[2].number, a[3].text, a[4].number);
         }},
        {"textoPadrao",
         nullptr,
         {{"numeroSerie", T, "numeroSerie", "numeroSerie"}, {"texto", T, "texto", "texto"}},
         [](VelmarOperations& o, const A& a) { return o.msgPadrao(a[0].text, a[1].text); }},
        {"obtemLog",
         nullptr,
         {{"numeroSerie", T, "numeroSerie", "numeroSerie"},
          {"dataIni", T, "dataIni", "dIni"},
          {"dataFim", T, "dataFim", "dFim"}},
         [](VelmarOperations& o, const A& a) { return o.pegaLog(a[0].text, a[1].text, a[2].text); },
         Wait::None,
         nullptr,
         true,
         [](VelmarOperations& o, const A& a) { return o.pegaLogEmPartes(a[0].text, a[1].text, a[2].text); }},
        {"listaOffline",
         "lstOffLine",
         {{"nsLeitor", T, "nsLeitor", "nsLeitor"},
          {"numeroSerie", T, "numeroSerie", "numeroSerie"},
          {"usuarioID", T, "usuarioID", "usuarioID"},
          {"nRele", L, "nRele", "nRele"},
          {"releTempo", L, "releTempo", "releTempo"},
          {"texto", T, "texto", "texto"},
          {"textoTempo", L, "textoTempo", "txttempo"}},
         [](VelmarOperations& o, const A& a) {
             // Table order and call order differ here: numeroSerie (a[1]) is passed first and
             // nsLeitor (a[0]) second.
             return o.atualizaLstOffline(a[1].text, a[0].text, a[2].text, a[3].number, a[4].number, a[5].text,
                                         a[6].number);
         }},
        {"cadastraDigital",
         "cadastraDigital",
         {{"nsFinger", T, "nsLeitor", "nsLeitor"},
          {"numeroSerie", T, "numeroSerie", "numeroSerie"},
          {"usuarioID", T, "usuarioID", "usuarioID"},
          {"idxDedo", S, "idxDedo", "idxDedo"}},
         [](VelmarOperations& o, const A& a) {
             // The first argument is published as nsFinger but read from the nsLeitor form field
             // and remote key; when too many device calls already wait, the busy answer is
             // kTimeOut.
             return o.cadastraDigital(a[0].text, a[1].text, a[2].text, a[3].number);
         },
         Wait::Device,
         resultado::kTimeOut},
        {"excluiDigital",
         "excluiDigital",
         {{"usuarioID", T, "usuarioID", "usuarioID"}, {"idxDedo", S, "idxDedo", "idxDedo"}},
         [](VelmarOperations& o, const A& a) { return o.excluiDigital(a[0].text, a[1].number); },
         Wait::Device,
         resultado::kErroDesconhecido},
        {"excluiTodasDigitais",
         "excluiDigitais",
         {{"usuarioID", T, "usuarioID", "usuarioID"}},
         [](VelmarOperations& o, const A& a) { return o.excluiTodasDigitais(a[0].text); },
         Wait::Device,
         resultado::kErroDesconhecido},
        // The template travels as 8-bit text in the ANSI code page.
        {"cadastraTemplateDigital",
         "cadastraTemplateDigital",
         {{"template", T, "template", "templateFinger"}},
         [](VelmarOperations& o, const A& a) {
             // The argument arrives as UTF-8 text and is converted before the call.
             return o.cadastraTemplateDigital(text::utf8ToAnsi(a[0].text));
         },
         Wait::Device,
         resultado::kErroDesconhecido},
        {"buscaIni",
         "buscaIni",
         {{"secao", T, "secao", "secaoIni"}, {"identificador", T, "identificador", "identificadorIni"}},
         [](VelmarOperations& o, const A& a) { return o.buscaIni(a[0].text, a[1].text); },
         Wait::None,
         nullptr,
         true},
        {"atualizaIni",
         "atualizaIni",
         {{"secao", T, "secao", "secaoIni"},
          {"identificador", T, "identificador", "identificadorIni"},
          {"valor", T, "valor", "valorIni"}},
         // A new processing link is fetched once to check it answers.
         [](VelmarOperations& o, const A& a) { return o.atualizaIni(a[0].text, a[1].text, a[2].text); },
         Wait::RemotePage,
         resultado::kErroDesconhecido},
        {"configuraLinkProcessamento",
         "AtualizaLinkProcessamento",
         {{"link", T, "link", "linkProcessamento"}},
         [](VelmarOperations& o, const A& a) { return o.atualizaLinkProcessamento(a[0].text); },
         Wait::RemotePage,
         resultado::kErroDesconhecido},
    };
    return table;
}

// Linear scan in table order, returning the first row whose name matches without regard to case.
const Operation* findOperation(std::string_view name) {
    for (const auto& op : operationTable())
        if (text::equalsNoCase(op.name, name))
            return &op;
    return nullptr;
}

// Rows with a null remoteName are skipped, so comando, textoPadrao and obtemLog are never reached
// this way.
const Operation* findRemoteOperation(std::string_view metodo) {
    for (const auto& op : operationTable())
        if (op.remoteName && metodo == op.remoteName)
            return &op;
    return nullptr;
}

// The number is reset to 0 first, and Text is never parsed. For a LenientInt, "12a" leaves number
// at 0 and still returns true; for a StrictInt the same input returns false and leaves out.text as
// it was.
bool parseArgument(ArgKind kind, std::string raw, ArgValue& out) {
    out.number = 0;
    if (kind != ArgKind::Text && !text::parseWholeNumber(raw, out.number)) {
        out.number = 0;
        if (kind == ArgKind::StrictInt)
            return false;
    }
    // The raw text is kept even for the integer kinds.
    out.text = std::move(raw);
    return true;
}

// Every kind other than Text is named "integer".
const char* argTypeName(ArgKind kind) {
    return kind == ArgKind::Text ? "string" : "integer";
}

} // namespace velmar
