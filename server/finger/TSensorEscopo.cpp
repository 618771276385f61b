// A reader entry.
#include "TSensorEscopo.h"

namespace velmar {

TSensorEscopo::TSensorEscopo(std::string IdSensor) : IdSensor(std::move(IdSensor)) {}

// nInterface is not copied; the copy keeps its default 0.
std::unique_ptr<TSensorEscopo> TSensorEscopo::fazCopia() const {
    auto copia = std::make_unique<TSensorEscopo>(IdSensor);
    copia->context = context;
    copia->raw = raw;
    copia->bmp = bmp;
    copia->Template = Template;
    return copia;
}

} // namespace velmar
