// The device list view's sort rule: numbers by value before texts, texts without regard to case.
#pragma once

#include <string>
#include <vector>

namespace velmar {

class TListviewOO {
public:
    using Row = std::vector<std::string>; // caption, then sub-items

    // -1 or +1 (equal numbers compare as +1, as the list always did); texts compare without regard
    // to case and may give 0. A number is a plain decimal (optional sign, digits, optional '.' and
    // digits); every number sorts before every text, so "less than" is a strict weak ordering also
    // on a column that mixes both.
    static int comparaItens(const std::string& a, const std::string& b);

    // Sorts rows ascending by column (0 = caption, n = n-th sub-item); stable for equal texts.
    static void ordena(std::vector<Row>& rows, int ColumnToSort);
};

} // namespace velmar
