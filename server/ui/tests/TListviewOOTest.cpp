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

TEST(TListviewOO, MixedColumnsHaveOneConsistentOrder) {
    // Numbers by value and texts by letters used to mix: 9 < 10 (numbers), 10 < 1a and 1a < 9
    // (texts) made a cycle, which no sort can honour.
    EXPECT_EQ(TListviewOO::comparaItens("9", "10"), -1);
    EXPECT_EQ(TListviewOO::comparaItens("10", "1a"), -1);
    EXPECT_EQ(TListviewOO::comparaItens("9", "1a"), -1);
    EXPECT_EQ(TListviewOO::comparaItens("1a", "9"), 1);

    // Only plain decimals are numbers: what strtod would also take sorts as text.
    for (const char* texto : {"inf", "nan", "0x10", "1e3", " 5", "5 ", "", "+", "1.", ".5"})
        EXPECT_EQ(TListviewOO::comparaItens("99999", texto), -1) << '"' << texto << '"';

    // Exact for long serial numbers, which a double cannot tell apart.
    const std::string longo(40, '1');
    EXPECT_EQ(TListviewOO::comparaItens(longo + "2", longo + "3"), -1);
    EXPECT_EQ(TListviewOO::comparaItens(longo + "3", longo + "2"), 1);
    EXPECT_EQ(TListviewOO::comparaItens("-3", "-20"), 1);
    EXPECT_EQ(TListviewOO::comparaItens("-0", "0.5"), -1);
    EXPECT_EQ(TListviewOO::comparaItens("1.25", "1.3"), -1);

    // Every pair of a mixed column agrees with the sorted order.
    std::vector<TListviewOO::Row> rows;
    for (const char* t : {"1a", "10", "9", "B", "a", "-1", "0x1", "inf", "007", "1.5", "nan", "2"})
        rows.push_back({t});
    TListviewOO::ordena(rows, 0);
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = i + 1; j < rows.size(); ++j)
            EXPECT_EQ(TListviewOO::comparaItens(rows[j][0], rows[i][0]), 1)
                << rows[i][0] << " / " << rows[j][0];
    std::vector<std::string> ordem;
    for (const auto& r : rows)
        ordem.push_back(r[0]);
    EXPECT_EQ(ordem, (std::vector<std::string>{"-1", "1.5", "2", "007", "9", "10", "0x1", "1a", "a", "B",
                                               "inf", "nan"}));
}
