// The plugged readers of a driver, in the order they were added; ids unique, compared without regard
// to letter case. The list owns its entries.
#pragma once

#include "TSensorEscopo.h"

#include <memory>
#include <string>
#include <vector>

namespace velmar {

class TListaSensoresEscopo {
public:
    // Adds a new entry for SensorId unless one exists; false (nothing changes) when it does.
    bool CriaNovo(const std::string& SensorId);
    // Removes (and frees) the entry with this id; false when there is none.
    bool Deleta(const std::string& SensorId);
    bool Deleta(const TSensorEscopo& SensorEscopo);
    // The entry at list position id; nullptr for a position outside the list.
    TSensorEscopo* Localiza(int id) const;
    // The entry with this id, or nullptr.
    TSensorEscopo* Localiza(const std::string& SensorId) const;
    // The first entry, in list order, on this scanner interface, or nullptr.
    TSensorEscopo* LocalizaNInterface(int nInterface) const;

    int Count() const { return static_cast<int>(itens_.size()); }
    // The ids in list order.
    std::vector<std::string> ids() const;

private:
    int indice(const std::string& SensorId) const;

    std::vector<std::unique_ptr<TSensorEscopo>> itens_;
};

} // namespace velmar
