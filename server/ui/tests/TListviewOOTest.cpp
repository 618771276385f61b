#include "ui/TListviewOO.h"

#include <gtest/gtest.h>

using velmar::TListviewOO;

TEST(TListviewOO, NumbersByValueTextsWithoutCase) {
    EXPECT_EQ(TListviewOO::comparaItens("0009", "10"), -1);
    EXPECT_EQ(TListviewOO::comparaItens("10", "9"), 1);
    EXPECT_EQ(TListviewOO::comparaItens("5", "5"), 1); // equal numbers compare as +1
    EXPECT_EQ(TListviewOO::comparaItens("finger", "PLC"), -1);
    EXPECT_EQ(TListviewOO::comparaItens("plc", "PLC"), 0);
    EXPECT_EQ(TListviewOO::comparaItens("12", "abc"), -1); // one is not a number: text

    std::vector<TListviewOO::Row> rows = {
        {"plc", "0000000000000010"}, {"finger", "9"}, {"plc", "0000000000000002"}};
    TListviewOO::ordena(rows, 1);
    EXPECT_EQ(rows[0][1], "0000000000000002");
    EXPECT_EQ(rows[1][1], "9");
    EXPECT_EQ(rows[2][1], "0000000000000010");
    TListviewOO::ordena(rows, 0);
    EXPECT_EQ(rows[0][0], "finger");
}
