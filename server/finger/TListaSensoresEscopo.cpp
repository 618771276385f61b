// The reader list.
#include "TListaSensoresEscopo.h"

#include "base/TextRules.h"

namespace velmar {

// This is a linear search comparing ids without regard to case, so "ABC" finds "abc". It returns
// the position, or -1 when there is no match.
int TListaSensoresEscopo::indice(const std::string& SensorId) const {
    for (std::size_t i = 0; i < itens_.size(); ++i)
        if (text::equalsNoCase(itens_[i]->IdSensor, SensorId))
            return static_cast<int>(i);
    return -1;
}

bool TListaSensoresEscopo::CriaNovo(const std::string& SensorId) {
    if (indice(SensorId) >= 0)
        return false;
    // The new entry goes at the end, keeping the list in the order entries were added.
    itens_.push_back(std::make_unique<TSensorEscopo>(SensorId));
    return true;
}

bool TListaSensoresEscopo::Deleta(const std::string& SensorId) {
    const int i = indice(SensorId);
    if (i < 0)
        return false;
    // Erasing destroys the entry through its unique_ptr. Any pointer Localiza returned for it no
    // longer points to a live entry.
    itens_.erase(itens_.begin() + i);
    return true;
}

bool TListaSensoresEscopo::Deleta(const TSensorEscopo& SensorEscopo) {
    // Copied first: the entry may be the one freed.
    const std::string id = SensorEscopo.IdSensor;
    return Deleta(id);
}

TSensorEscopo* TListaSensoresEscopo::Localiza(int id) const {
    if (id < 0 || id >= Count())
        return nullptr;
    return itens_[static_cast<std::size_t>(id)].get();
}

TSensorEscopo* TListaSensoresEscopo::Localiza(const std::string& SensorId) const {
    const int i = indice(SensorId);
    return i < 0 ? nullptr : itens_[static_cast<std::size_t>(i)].get();
}

// Interfaces are compared exactly, and the earliest entry wins when two share an interface.
TSensorEscopo* TListaSensoresEscopo::LocalizaNInterface(int nInterface) const {
    for (const auto& item : itens_)
        if (item->nInterface == nInterface)
            return item.get();
    return nullptr;
}

// Each id is returned as a copy, so the result stays valid when entries are later removed.
std::vector<std::string> TListaSensoresEscopo::ids() const {
    std::vector<std::string> saida;
    for (const auto& item : itens_)
        saida.push_back(item->IdSensor);
    return saida;
}

} // namespace velmar
