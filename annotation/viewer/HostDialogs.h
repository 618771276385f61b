// The Qt side of what skrivo32 shows through a host window: message boxes, the colour, font and file
// choosers, and the 8-bit ANSI (Windows-1252) texts the library speaks.
#pragma once

#include <skrivo32/skrivo32_host.h>

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

namespace viewer {

QString fromAnsi(const char* text);
QByteArray toAnsi(const QString& text); // characters outside Windows-1252 become '?'

QColor fromColorRef(COLORREF c);
QFont fontFromLogFont(const LOGFONT& lf);
COLORREF toColorRef(const QColor& c);

int32_t showMessageBox(QWidget* parent, const char* text, const char* title, uint32_t style);
int32_t chooseColor(QWidget* parent, SkColorRequest* request);
int32_t chooseFont(QWidget* parent, SkFontRequest* request);
int32_t chooseFile(QWidget* parent, SkFileRequest* request, bool save);

} // namespace viewer
