#include "coordination/FailureLog.h"
#include "testing/LogRecorder.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace velmar;

// A record file that cannot be written fails at every event: the operator reads one line per reason,
// and again once the step has worked in between.
TEST(FailureLog, TellsEachReasonOnceUntilTheStepSucceedsAgain) {
    velmar::testing::LogRecorder log;
    FailureLog falhas;
    const auto falha = [&](const char* motivo) {
        return falhas.attempt("Erro ao registrar o evento", [&] { throw std::runtime_error(motivo); });
    };
    EXPECT_FALSE(falha("disco cheio"));
    EXPECT_FALSE(falha("disco cheio"));
    EXPECT_EQ(log.count("Erro ao registrar o evento: disco cheio"), 1u);
    // Another step keeps its own reasons.
    falhas.attempt("Erro ao gravar a lista offline", [] { throw std::runtime_error("disco cheio"); });
    EXPECT_EQ(log.count("Erro ao gravar a lista offline: disco cheio"), 1u);
    // A new reason is told, and so is the old one when it comes back.
    falha("somente leitura");
    falha("disco cheio");
    EXPECT_EQ(log.count("Erro ao registrar o evento: somente leitura"), 1u);
    EXPECT_EQ(log.count("Erro ao registrar o evento: disco cheio"), 2u);
    // A success ends the episode: the same reason afterwards is told again.
    EXPECT_TRUE(falhas.attempt("Erro ao registrar o evento", [] {}));
    falha("disco cheio");
    EXPECT_EQ(log.count("Erro ao registrar o evento: disco cheio"), 3u);
    EXPECT_EQ(log.count("Erro ao gravar a lista offline"), 1u);
}
