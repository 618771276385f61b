/*
 * Checks the two caps LogMemo puts on what it keeps, one on the number of lines and one on their
 * total bytes, and that the append listener still receives every line, including those later
 * trimmed away.
 */
#include "ui/LogMemo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velmar;

TEST(LogMemo, BatchesReachTheListenerInOrderAndTheOldestLinesGoPastTheCap) {
    LogMemo memo;
    std::vector<std::string> seen;
    memo.setOnAppend(
        [&](std::span<const std::string> lines) { seen.insert(seen.end(), lines.begin(), lines.end()); });
    std::vector<std::string> batch;
    for (std::size_t i = 0; i < LogMemo::kMaxLinhas + 5; ++i)
        batch.push_back(std::to_string(i));
    memo.append(batch);
    memo.append({"last"});
    EXPECT_EQ(seen.size(), LogMemo::kMaxLinhas + 6);
    ASSERT_EQ(memo.lines().size(), LogMemo::kMaxLinhas);
    // kMaxLinhas + 6 lines went in, so the six oldest, "0" to "5", are dropped and "6" leads.
    EXPECT_EQ(memo.lines().front(), "6");
    EXPECT_EQ(memo.lines().back(), "last");
    memo.clear();
    EXPECT_TRUE(memo.lines().empty());
}

TEST(LogMemo, TheTextKeptIsBoundedInBytesAsWellAsInLines) {
    LogMemo memo;
    const std::string longa(8192, 'x');
    const std::size_t n = LogMemo::kMaxBytes / longa.size() + 100;
    for (std::size_t i = 0; i < n; ++i)
        memo.append({longa});
    memo.append({"ultima"});
    std::size_t bytes = 0;
    for (const auto& l : memo.lines())
        bytes += l.size();
    EXPECT_LE(bytes, LogMemo::kMaxBytes);
    // The lower bound shows trimming drops the oldest lines only until the text fits, not a large
    // block of them.
    EXPECT_GT(bytes, LogMemo::kMaxBytes - 2 * longa.size()) << "only as much as needed goes";
    EXPECT_EQ(memo.lines().back(), "ultima");
    memo.clear();
    memo.append({longa});
    EXPECT_EQ(memo.lines().size(), 1u);
}
