#include "base/AuditTrail.h"
#include "base/OperationTable.h"
#include "base/VelmarOperations.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace velmar;

namespace {

// Answers every operation with the text it is told, or throws.
struct Answering : VelmarOperations {
    std::string answer = "OK";
    bool fail = false;
    // Every override returns this, so one field steers all operations. With fail set, the message
    // carries answer, which the second test checks in the recorded result.
    std::string reply() {
        if (fail)
            throw std::runtime_error("caiu " + answer);
        return answer;
    }
    std::string comando(const std::string&, int, int, const std::string&, int) override { return reply(); }
    std::string msgPadrao(const std::string&, const std::string&) override { return reply(); }
    std::string pegaLog(const std::string&, const std::string&, const std::string&) override {
        return reply();
    }
    std::string atualizaLstOffline(const std::string&, const std::string&, const std::string&, int, int,
                                   const std::string&, int) override {
        return reply();
    }
    std::string cadastraDigital(const std::string&, const std::string&, const std::string&, int) override {
        return reply();
    }
    std::string cadastraTemplateDigital(const std::string&) override { return reply(); }
    std::string excluiDigital(const std::string&, int) override { return reply(); }
    std::string excluiTodasDigitais(const std::string&) override { return reply(); }
    std::string buscaIni(const std::string&, const std::string&) override { return reply(); }
    std::string atualizaIni(const std::string&, const std::string&, const std::string&) override {
        return reply();
    }
    std::string atualizaLinkProcessamento(const std::string&) override { return reply(); }
};

struct Trail : AuditTrail {
    std::vector<AuditEntry> entries;
    void registra(const AuditEntry& e) noexcept override { entries.push_back(e); }
};

std::vector<ArgValue> args(std::initializer_list<const char*> texts) {
    std::vector<ArgValue> out;
    for (const char* t : texts)
        out.push_back({t, 0});
    return out;
}

} // namespace

TEST(AuditTrailTest, PasswordsAndTemplatesAreHiddenInArgumentsAndInAnEchoingResult) {
    Answering ops;
    Trail trail;
    AuditEntry contexto;
    contexto.via = "REST";
    struct Case {
        const char* op;
        std::vector<ArgValue> values;
        const char* hiddenArg; // nullptr: nothing hidden
    };
    // Identifiers in upper and lower case alike are expected hidden. PORTA_TCP, with the same
    // value, is the control case that must be recorded in clear.
    const Case cases[] = {
        {"atualizaIni", args({"PROTECAO", "SENHA_CONFIG", "abc12345"}), "valor"},
        {"atualizaIni", args({"CONFIG", "senha_pxy", "abc12345"}), "valor"},
        {"cadastraTemplateDigital", args({"abc12345"}), "template"},
        {"atualizaIni", args({"CONFIG", "PORTA_TCP", "abc12345"}), nullptr},
    };
    // The answer repeats the value so that masking of the result can be seen: "eco abc12345" must
    // be recorded as "eco ***".
    ops.answer = "eco abc12345";
    for (const auto& c : cases) {
        trail.entries.clear();
        EXPECT_EQ(chamaAuditado(*findOperation(c.op), ops, c.values, &trail, contexto), "eco abc12345")
            << "the caller gets the real answer";
        ASSERT_EQ(trail.entries.size(), 1u);
        const AuditEntry& e = trail.entries[0];
        // hidden stays false when the expected argument name never appears, so the check below
        // also fails if that argument is renamed.
        bool hidden = false;
        for (const auto& [name, value] : e.argumentos)
            if (c.hiddenArg && name == c.hiddenArg)
                hidden = value == "***";
            else
                EXPECT_NE(value, "***") << name;
        EXPECT_EQ(hidden, c.hiddenArg != nullptr) << c.op;
        EXPECT_EQ(e.resultado, c.hiddenArg ? "eco ***" : "eco abc12345");
    }
}

TEST(AuditTrailTest, QueriesAreNotRecordedFailuresAreAndPassOn) {
    Answering ops;
    Trail trail;
    const AuditEntry contexto;
    // Two queries with a succeeding answer; neither may add an entry.
    chamaAuditado(*findOperation("buscaIni"), ops, args({"CONFIG", "X"}), &trail, contexto);
    chamaAuditado(*findOperation("obtemLog"), ops, args({"1", "a", "b"}), &trail, contexto);
    EXPECT_TRUE(trail.entries.empty());
    ops.fail = true;
    // The exception must reach the caller with its type intact, and the entry is still written:
    // its result is the message "caiu OK" behind the prefix "excecao: ".
    EXPECT_THROW(chamaAuditado(*findOperation("excluiTodasDigitais"), ops, args({"7"}), &trail, contexto),
                 std::runtime_error);
    ASSERT_EQ(trail.entries.size(), 1u);
    EXPECT_EQ(trail.entries[0].resultado, "excecao: caiu OK");
    // Every operation that is not a query is one that changes something.
    for (const auto& op : operationTable())
        EXPECT_EQ(op.consulta, std::string(op.name) == "buscaIni" || std::string(op.name) == "obtemLog")
            << op.name;
}
