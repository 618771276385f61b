// A scratch byte mask over the bounding box of one drawing call: which source each covered pixel takes.
#include "platform/CoverageMask.h"

#include <algorithm>
#include <cstring>

namespace skrivo {

CoverageMask::~CoverageMask() {
    releaseCairo();
}

void CoverageMask::releaseCairo() {
    if (cr_)
        cairo_destroy(cr_);
    if (surface_)
        cairo_surface_destroy(surface_);
    cr_ = nullptr;
    surface_ = nullptr;
}

void CoverageMask::reset(const RECT& box) {
    releaseCairo();
    box_ = box;
    stride_ = cairo_format_stride_for_width(CAIRO_FORMAT_A8, std::max(1, width()));
    const size_t bytes = static_cast<size_t>(stride_) * static_cast<size_t>(std::max(1, height()));
    if (data_.size() < bytes)
        data_.resize(bytes);
    std::memset(data_.data(), 0, bytes);
}

cairo_t* CoverageMask::cairo() {
    if (!cr_) {
        surface_ = cairo_image_surface_create_for_data(data_.data(), CAIRO_FORMAT_A8, std::max(1, width()),
                                                       std::max(1, height()), stride_);
        cr_ = cairo_create(surface_);
        cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
        cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    }
    return cr_;
}

void CoverageMask::setCell(cairo_t* cr, Cell cell) {
    cairo_set_source_rgba(cr, 0, 0, 0, static_cast<double>(cell) / 255.0);
}

void CoverageMask::fillRect(int64_t left, int64_t top, int64_t right, int64_t bottom, Cell cell) {
    const int64_t l = std::max<int64_t>(left, box_.left);
    const int64_t t = std::max<int64_t>(top, box_.top);
    const int64_t r = std::min<int64_t>(right, box_.right);
    const int64_t b = std::min<int64_t>(bottom, box_.bottom);
    if (l >= r || t >= b)
        return;
    for (int64_t y = t; y < b; ++y)
        std::memset(row(static_cast<int32_t>(y)) + (l - box_.left), cell, static_cast<size_t>(r - l));
}

} // namespace skrivo
