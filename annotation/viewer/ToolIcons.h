// The toolbar's icons, drawn in code so that they look the same on every desktop and need no icon theme:
// one per annotation kind of the library's creation menu (a kind the viewer does not know gets a blank tile
// with the first letter of its name), and one per view and file command.
#pragma once

#include <QIcon>
#include <QString>

#include <cstdint>

namespace viewer {

class ToolIcons {
public:
    enum class Command { Open, Save, ExportPdf, Print, ZoomOut, ZoomIn, Fit, PreviousPage, NextPage };

    static QIcon kind(int32_t kindId, const QString& name);
    static QIcon command(Command command);
};

} // namespace viewer
