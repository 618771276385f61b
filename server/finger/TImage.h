// An image view that a host shows live frames in; drivers paint the frames of the readers it is related to.
#pragma once

#include "TBitmap32.h"

#include <string>

namespace velmar {

class TImage {
public:
    virtual ~TImage() = default;
    // Replaces the view's picture by quadro; legenda, when not empty, is written over its top edge
    // (the enrolment sample counter).
    virtual void pinta(const TBitmap32& quadro, const std::string& legenda) = 0;
};

} // namespace velmar
