/*
 * Checks operator log formatting and delivery. formataLinhaLog builds a line of the form "counter
 * -dd/dd/dd dd:dd:dd - text". textoParaLog escapes control bytes as \xNN, caps text at
 * kMaxTextoLog bytes without splitting a multi-byte character, and masks registered secrets. The
 * TThreadLog installed with setLogSink hands the lines, in batches, to a LogLineTarget on the loop
 * thread.
 */
#include "base/OperatorLog.h"
#include "base/HeadlessMainLoop.h"
#include "base/TThreadLog.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

using namespace velmar;
using namespace std::chrono_literals;

namespace {

// Stands in for the window's memo: keeps every line it is given (on the loop thread).
struct LineList : LogLineTarget {
    std::vector<std::string> lines;
    void append(std::vector<std::string> batch) override {
        lines.insert(lines.end(), std::make_move_iterator(batch.begin()),
                     std::make_move_iterator(batch.end()));
    }
};

// Runs a loop thread, a line list and a log thread, and installs the thread as the log sink.
struct LogFixture : ::testing::Test {
    HeadlessMainLoop loop;
    LineList memo;
    // Holding the log thread in a unique_ptr lets TearDown destroy it at a chosen point: after the
    // sink is cleared and before the loop stops.
    std::unique_ptr<TThreadLog> thread;

    void SetUp() override {
        loop.start();
        thread = std::make_unique<TThreadLog>(memo, loop);
        thread->start();
        setLogSink(thread.get());
        // Called so that the line numbers each test checks begin at 1.
        zeraContadorLog();
    }
    void TearDown() override {
        // Clearing the sink first means no later write goes to the log thread that is destroyed on
        // the next line.
        setLogSink(nullptr);
        thread.reset();
        loop.stop();
    }
    std::vector<std::string> waitForLines(std::size_t n) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        std::vector<std::string> copy;
        while (std::chrono::steady_clock::now() < deadline) {
            // memo is touched only on the loop thread, so the copy is taken there through invoke.
            loop.invoke([&] { copy = memo.lines; });
            if (copy.size() >= n)
                return copy;
            std::this_thread::sleep_for(2ms);
        }
        // After 10 s the partial copy is returned along with a failure, so the size assertions
        // that follow report the shortfall.
        ADD_FAILURE() << "only " << copy.size() << " of " << n << " lines reached the memo in time";
        return copy;
    }
};

int numberOf(const std::string& line) {
    // The line number is the text before the first space, e.g. 12 from "12 -…".
    return std::stoi(line.substr(0, line.find(' ')));
}

} // namespace

TEST(OperatorLogFormat, CounterDashDateDashText) {
    const std::string line = formataLinhaLog(12, "> PLC CONECTADA");
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(12 -\d\d/\d\d/\d\d \d\d:\d\d:\d\d - > PLC CONECTADA)")))
        << line;
}

TEST(OperatorLogFormat, ControlBytesAreEscapedAndLongTextsAreCutWithTheirLength) {
    const std::string longo(1 << 20, 'x');
    // 4095 ASCII bytes, then a two-byte character across the cut: it goes whole, never half.
    const std::string acentoNoCorte = std::string(kMaxTextoLog - 1, 'a') + "\xC3\xA7" + "fim";
    struct Case {
        const char* name;
        std::string texto;
        std::string expected;
    } cases[] = {
        {"plain text is kept", "PLC CONECTADA", "PLC CONECTADA"},
        {"a NUL no longer ends the text", std::string("erro\0depois", 11), "erro\\x00depois"},
        {"line breaks and tabs stay on one line", "a\r\nb\tc\x7F", "a\\x0D\\x0Ab\\x09c\\x7F"},
        {"UTF-8 passes unchanged", "Configura\xC3\xA7\xC3\xA3o", "Configura\xC3\xA7\xC3\xA3o"},
        {"exactly the cap is kept whole", std::string(kMaxTextoLog, 'y'), std::string(kMaxTextoLog, 'y')},
        {"a huge text keeps the cap and tells its length", longo,
         std::string(kMaxTextoLog, 'x') + "\xE2\x80\xA6 (1048576 bytes)"},
        {"the cut never splits a character", acentoNoCorte,
         std::string(kMaxTextoLog - 1, 'a') + "\xE2\x80\xA6 (" + std::to_string(acentoNoCorte.size()) +
             " bytes)"},
    };
    // In the huge case the capped text is followed by the marker and the full length, 1 << 20 =
    // 1048576. In the split case the two-byte character would end one byte past the cap, so it is
    // dropped whole.
    for (const auto& c : cases)
        EXPECT_EQ(textoParaLog(c.texto), c.expected) << c.name;
}

TEST(OperatorLogFormat, RegisteredSecretsAreHiddenHoweverTheyAreWritten) {
    const std::string segredo = "Qz7\"pw\\9";    // Qz7"pw\9
    const std::string emJson = "Qz7\\\"pw\\\\9"; // Qz7\"pw\\9, as a JSON text writes it
    registraSegredo(segredo);
    registraSegredo(""); // nothing to hide
    // antes is kMaxTextoLog - 4 bytes, so with the 8-byte secret the text runs 4 bytes past the
    // cap. The expected result holds *** and no length note, so masking happens before the cut.
    const std::string antes = std::string(kMaxTextoLog - 4, 'a');
    struct Case {
        const char* name;
        std::string texto;
        std::string expected;
    } cases[] = {
        {"as it is", "login " + segredo + " recusado", "login *** recusado"},
        {"inside JSON", R"({"password":")" + emJson + R"("})", R"({"password":"***"})"},
        {"every time", segredo + segredo, "******"},
        {"across the cut", antes + segredo, antes + "***"},
        {"other texts untouched", "Qz7 pw 9", "Qz7 pw 9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textoParaLog(c.texto), c.expected) << c.name;
}

TEST_F(LogFixture, LinesCarryAtMostTheCapWhateverTheTextSize) {
    escreveLog(std::string(1 << 20, 'z'));
    // Raw lines get the same escaping, and the expected memo line shows they carry no number.
    escreveLogCru(std::string("bare\0line", 9));
    // A numbered line built from a client's text gets the same escaping and cap.
    escreveLogNumerado([](int anterior) {
        return std::to_string(anterior) + "> texto\r\n99 -forjada" + std::string(1 << 16, 'w');
    });
    const auto lines = waitForLines(3);
    ASSERT_EQ(lines.size(), 3u);
    // The 64 bytes of slack leave room for the number, the date and the length note after the
    // capped text.
    EXPECT_LT(lines[0].size(), kMaxTextoLog + 64);
    EXPECT_NE(lines[0].find("(1048576 bytes)"), std::string::npos) << lines[0].substr(lines[0].size() - 40);
    EXPECT_EQ(lines[1], "bare\\x00line");
    EXPECT_NE(lines[2].find("1> texto\\x0D\\x0A99 -forjada"), std::string::npos) << lines[2].substr(0, 80);
    EXPECT_LT(lines[2].size(), kMaxTextoLog + 64);
}

TEST_F(LogFixture, ManyThreadsLoseAndRepeatNoNumberAndKeepAddOrder) {
    constexpr int kThreads = 8, kLines = 500;
    {
        std::vector<std::jthread> writers;
        for (int t = 0; t < kThreads; ++t)
            writers.emplace_back([t] {
                for (int i = 0; i < kLines; ++i)
                    escreveLog("t" + std::to_string(t) + " " + std::to_string(i));
            });
    }
    const auto lines = waitForLines(kThreads * kLines);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    std::vector<int> nextPerThread(kThreads, 0);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        // the memo holds the lines in counter order: 1, 2, 3, ... with none lost or repeated
        ASSERT_EQ(numberOf(lines[k]), static_cast<int>(k + 1)) << lines[k];
        // The writer's id and index follow the last " - t"; for example, "… - t3 17" gives t = 3
        // and i = 17.
        const auto tail = lines[k].substr(lines[k].rfind(" - t") + 4);
        const int t = std::stoi(tail.substr(0, tail.find(' ')));
        const int i = std::stoi(tail.substr(tail.find(' ') + 1));
        // Each thread's indexes must appear in rising order, so both numbering and memo order
        // follow the order of calls within one thread.
        EXPECT_EQ(i, nextPerThread[t]++) << "thread " << t << " lines out of order";
    }
    EXPECT_EQ(contadorLog(), kThreads * kLines);
}

TEST_F(LogFixture, BurstReachesMemoInOrderAndBareLinesHaveNoCounter) {
    for (int i = 0; i < 1000; ++i)
        escreveLog(std::to_string(i));
    escreveLogCru("Access violation at address 0");
    const auto lines = waitForLines(1001);
    ASSERT_EQ(lines.size(), 1001u);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(lines[i].substr(lines[i].rfind(" - ") + 3), std::to_string(i));
    EXPECT_EQ(lines.back(), "Access violation at address 0");
    // The bare line takes no number, so 1000 numbered lines leave the counter at 1000.
    EXPECT_EQ(contadorLog(), 1000);
}
