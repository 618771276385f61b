// Message boxes, choosers and ANSI texts for the host window of the viewer.
#include "HostDialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontDialog>
#include <QMessageBox>
#include <QStringList>

#include <algorithm>
#include <cstring>

namespace viewer {

namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F; 0 marks the five unassigned codes.
constexpr char16_t cp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                     0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Copies text into a caller's buffer of size bytes (terminator included); false when it does not fit.
bool copyInto(const QByteArray& text, char* buffer, int32_t size) {
    // A string of exactly size bytes is refused because the terminator needs one more byte: with
    // size 8, at most 7 characters fit. A null buffer or a size of zero or less also fails.
    if (!buffer || size <= 0 || text.size() >= size)
        return false;
    std::memcpy(buffer, text.constData(), static_cast<size_t>(text.size()));
    buffer[text.size()] = 0;
    return true;
}

} // namespace

// A null pointer gives an empty string, and reading stops at the first zero byte. Bytes below 0x80
// and from 0xA0 up keep their value as the code point. Bytes 0x80..0x9F index the table at byte
// minus 0x80, so 0x85 reads entry 5, and entries of zero come out as '?'.
QString fromAnsi(const char* text) {
    QString out;
    if (!text)
        return out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p >= 0x80 && *p < 0xA0)
            out += QChar(cp1252High[*p - 0x80] ? cp1252High[*p - 0x80] : u'?');
        else
            out += QChar(char16_t(*p));
    }
    return out;
}

QByteArray toAnsi(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        char c = '?';
        // U+0000 is kept out of this branch, so a NUL character turns into '?' rather than an
        // early terminator.
        if (u != 0 && (u < 0x80 || (u >= 0xA0 && u <= 0xFF))) {
            c = static_cast<char>(u);
        } else {
            // This is a linear search of the 32 table entries; a match gives 0x80 plus its index.
            // The u != 0 test stops the zero markers of unassigned codes from matching.
            for (int i = 0; i < 32; ++i)
                if (cp1252High[i] == u && u != 0)
                    c = static_cast<char>(0x80 + i);
        }
        out += c;
    }
    return out;
}

// Red is the low byte, green the next and blue the third, and the top byte is ignored. For
// example, 0x00FF8000 gives QColor(0, 128, 255).
QColor fromColorRef(COLORREF c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// This is the inverse of fromColorRef: alpha is dropped and the top byte is left zero.
COLORREF toColorRef(const QColor& c) {
    return COLORREF(c.red()) | (COLORREF(c.green()) << 8) | (COLORREF(c.blue()) << 16);
}

// A zero field keeps QFont's default: an empty face keeps the default family, height 0 keeps the
// default size, and a weight of 0 or below keeps the default weight. For heights, -16 gives 16
// pixels, 20 gives 20*4/5 = 16, and 1 gives 0, which is raised to 1.
QFont fontFromLogFont(const LOGFONT& lf) {
    QFont font;
    // The face name need not be terminated, so its length is bounded by SK_FACE_SIZE.
    const QByteArray face(lf.faceName, int(strnlen(lf.faceName, SK_FACE_SIZE)));
    if (!face.isEmpty())
        font.setFamily(fromAnsi(face.constData()));
    // A negative height is the em height, a positive one the cell height (about five fourths of it).
    if (lf.height != 0)
        font.setPixelSize(std::max(1, lf.height < 0 ? -lf.height : lf.height * 4 / 5));
    // The weight is clamped to 1..1000 and cast straight to QFont::Weight, so the LOGFONT number
    // is taken as Qt's weight value.
    if (lf.weight > 0)
        font.setWeight(QFont::Weight(std::clamp(lf.weight, 1, 1000)));
    font.setItalic(lf.italic != 0);
    font.setUnderline(lf.underline != 0);
    font.setStrikeOut(lf.strikeOut != 0);
    return font;
}

int32_t showMessageBox(QWidget* parent, const char* text, const char* title, uint32_t style) {
    QMessageBox box(parent);
    box.setText(fromAnsi(text));
    box.setWindowTitle(fromAnsi(title));
    // Icon bits and button bits are masked apart, so one style carries both. An unknown icon shows
    // none, and an unknown button set shows OK alone.
    switch (style & SK_MB_ICONS) {
    case SK_MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case SK_MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case SK_MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case SK_MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    switch (style & SK_MB_BUTTONS) {
    case SK_MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case SK_MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Ok:
        return SK_IDOK;
    case QMessageBox::Yes:
        return SK_IDYES;
    case QMessageBox::No:
        return SK_IDNO;
    default:
        // Closing an OK-only box is its OK; closing any other is Cancel (No for Yes/No).
        if ((style & SK_MB_BUTTONS) == SK_MB_OK)
            return SK_IDOK;
        return (style & SK_MB_BUTTONS) == SK_MB_YESNO ? SK_IDNO : SK_IDCANCEL;
    }
}

// When customColors is given it must hold 16 entries. They are loaded into QColorDialog's
// application-wide custom colours and written back after the dialog, even on cancel. Without
// initWithColor the dialog starts on white.
int32_t chooseColor(QWidget* parent, SkColorRequest* request) {
    if (!request)
        return 0;
    if (request->customColors)
        for (int i = 0; i < 16; ++i)
            QColorDialog::setCustomColor(i, fromColorRef(request->customColors[i]));
    const QColor initial = request->initWithColor ? fromColorRef(request->color) : QColor(Qt::white);
    const QColor chosen = QColorDialog::getColor(initial, parent);
    if (request->customColors)
        for (int i = 0; i < 16; ++i)
            request->customColors[i] = toColorRef(QColorDialog::customColor(i));
    // On cancel, request->color is left untouched.
    if (!chosen.isValid())
        return 0;
    request->color = toColorRef(chosen);
    return 1;
}

int32_t chooseFont(QWidget* parent, SkFontRequest* request) {
    if (!request)
        return 0;
    // The request's LOGFONT seeds the dialog only when SK_FONT_INIT_LOGFONT is set; otherwise a
    // default QFont is used.
    const QFont initial = (request->flags & SK_FONT_INIT_LOGFONT) ? fontFromLogFont(request->font) : QFont();
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, initial, parent);
    if (!ok)
        return 0;
    LOGFONT& lf = request->font;
    // A font sized in points is converted at 96 pixels per inch: 12 pt gives 12*96/72 + 0.5 =
    // 16.5, which truncates to 16. The result is stored negated as the em height, which is how
    // fontFromLogFont reads it back.
    const int pixels =
        chosen.pixelSize() > 0 ? chosen.pixelSize() : int(chosen.pointSizeF() * 96.0 / 72.0 + 0.5);
    lf.height = -std::max(1, pixels);
    lf.width = 0;
    lf.weight = chosen.weight();
    lf.italic = chosen.italic() ? 1 : 0;
    lf.underline = chosen.underline() ? 1 : 0;
    lf.strikeOut = chosen.strikeOut() ? 1 : 0;
    // Zeroing first and copying at most SK_FACE_SIZE - 1 bytes keeps the name terminated.
    // Characters outside Windows-1252 arrive as '?'.
    std::memset(lf.faceName, 0, sizeof lf.faceName);
    const QByteArray face = toAnsi(chosen.family()).left(SK_FACE_SIZE - 1);
    std::memcpy(lf.faceName, face.constData(), static_cast<size_t>(face.size()));
    // The font chooser has no colour of its own: the colour stays what it was.
    return 1;
}

// filters holds filterCount pairs of a name and a ';'-separated pattern list, and each pair is
// rewritten to Qt's form. For example, "Images" with "*.png;*.jpg" becomes "Images (*.png *.jpg)".
// filterIndex is 1-based, and an out-of-range value selects no filter.
int32_t chooseFile(QWidget* parent, SkFileRequest* request, bool save) {
    if (!request || !request->file || request->fileSize <= 0)
        return 0;
    QStringList filters;
    for (int32_t i = 0; i < request->filterCount && request->filters; ++i)
        filters << QStringLiteral("%1 (%2)").arg(
            fromAnsi(request->filters[2 * i]),
            fromAnsi(request->filters[2 * i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')));
    QString selected;
    if (request->filterIndex >= 1 && request->filterIndex <= filters.size())
        selected = filters[request->filterIndex - 1];
    // The start directory and the current file name are joined with '/': "dir" and "note.txt" give
    // "dir/note.txt". Either part alone is used as it stands.
    QString start = request->initialDir ? fromAnsi(request->initialDir) : QString();
    const QString initialFile = fromAnsi(request->file);
    if (!initialFile.isEmpty())
        start = start.isEmpty() ? initialFile : start + QLatin1Char('/') + initialFile;

    QFileDialog dialog(parent);
    // An open dialog accepts only an existing file. A save dialog accepts any name, and it
    // confirms overwriting only when SK_FILE_OVERWRITE_PROMPT is set.
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (!selected.isEmpty())
        dialog.selectNameFilter(selected);
    if (!start.isEmpty())
        dialog.selectFile(start);
    if (request->defaultExt)
        dialog.setDefaultSuffix(fromAnsi(request->defaultExt));
    if (save && !(request->flags & SK_FILE_OVERWRITE_PROMPT))
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return 0;
    const QString path = dialog.selectedFiles().constFirst();
    // The library takes 8-bit paths: a name it cannot spell, or one longer than its buffer, is refused
    // rather than handed over mangled or cut.
    const QByteArray ansi = toAnsi(path);
    // A path with a character toAnsi turned into '?' no longer reads back equal, so the round trip
    // catches it. copyInto catches a path of fileSize bytes or more.
    if (fromAnsi(ansi.constData()) != path || !copyInto(ansi, request->file, request->fileSize)) {
        QMessageBox::warning(
            parent, QObject::tr("File name not usable"),
            QObject::tr("The annotation library cannot take the path %1 (too long, or characters "
                        "outside Windows-1252).")
                .arg(path));
        return 0;
    }
    // The chosen filter is written back 1-based. If it is not among the list, for example when
    // there were no filters, indexOf gives -1 and this stores 0.
    request->filterIndex = int32_t(filters.indexOf(dialog.selectedNameFilter()) + 1);
    return 1;
}

} // namespace viewer
