// The image view and host window of one skrivo32 annotation set.
#include "AnnotationView.h"

#include "HostDialogs.h"
#include "TemplateDialog.h"

#include <QAction>
#include <QHash>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace viewer {

namespace {

constexpr double minScale = 1.0 / 32;
constexpr double maxScale = 32.0;
constexpr double zoomStep = 1.25;

// About the view area of the window at its default size: new objects are sized for the picture fitted
// there, whatever the window is now, so that every object of a document starts at the same size.
constexpr double referenceViewWidth = 1000;
constexpr double referenceViewHeight = 650;
// What new objects show at that fit (screen pixels), never less than the library's own sizes: lines one
// pixel wide; pointers three, which makes their arrowhead (three pen widths long, two wide) about 9 x 6;
// the text of labels and notes 16 pixels high, as the library's own text at 100 %.
constexpr double linePixels = 1;
constexpr double pointerPixels = 3;
constexpr double textPixels = 16;
constexpr int32_t librarySmallestText = 16;
constexpr int32_t largestSize = 1000; // the largest the library takes

constexpr int32_t pointerKind = 4;
constexpr int32_t labelKind = 10;
constexpr int32_t notesKind = 11;
constexpr int32_t otherPenKinds[] = {1, 3, 5, 6, 7, 8};

int32_t sizeFor(double screenPixels, double fitScale, int32_t atLeast) {
    return int32_t(std::clamp<long>(std::lround(screenPixels / fitScale), atLeast, largestSize));
}

// The view of each open key, for the creation callback (which gets only the argument the view gave).
QHash<int32_t, AnnotationView*>& viewsByKey() {
    static QHash<int32_t, AnnotationView*> views;
    return views;
}

AnnotationView* viewOf(void* user) {
    return static_cast<AnnotationView*>(user);
}

// Builds the Qt menu of a library menu; each leaf action carries its command id.
void fillMenu(QMenu& target, const SkMenu* menu) {
    for (int32_t i = 0; menu && i < menu->count; ++i) {
        const SkMenuItem& item = menu->items[i];
        if (item.kind == SK_MENU_SEPARATOR) {
            target.addSeparator();
        } else if (item.kind == SK_MENU_SUBMENU) {
            fillMenu(*target.addMenu(fromAnsi(item.text)), item.submenu);
        } else {
            QAction* action = target.addAction(fromAnsi(item.text));
            action->setData(item.id);
        }
    }
}

} // namespace

AnnotationView::AnnotationView(int32_t key, const QString& stampLibraryPath, QWidget* parent)
    : QAbstractScrollArea(parent), key_(key) {
    window_.user = this;
    window_.clientSize = &clientSize;
    window_.invalidate = &invalidate;
    window_.getDC = &getDC;
    window_.releaseDC = &releaseDC;
    window_.clientToScreen = &clientToScreen;
    // Qt cannot confine the cursor; a drag keeps the mouse grab anyway, so clipCursor stays unset.
    window_.trackPopupMenu = &trackPopupMenu;
    window_.messageBox = &messageBox;
    window_.runDialog = &runDialog;
    window_.chooseColor = &chooseColor;
    window_.chooseFont = &chooseFont;
    window_.openFile = &openFile;
    window_.saveFile = &saveFile;

    viewport()->setMouseTracking(true); // polylines and polygons follow the mouse between clicks
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setCursor(Qt::CrossCursor);
    viewsByKey().insert(key_, this);
    InitAnnotation(key_, &window_, key_, &onCreated, toAnsi(stampLibraryPath).constData());
}

AnnotationView::~AnnotationView() {
    DestroyAnnotation(key_);
    viewsByKey().remove(key_);
}

void AnnotationView::setImage(const QImage& image) {
    const bool resized = image.size() != image_.size();
    image_ = image;
    if (resized && !image_.isNull())
        chooseCreationSizes();
    updateScrollBars();
    needsRender_ = true;
    viewport()->update();
}

void AnnotationView::chooseCreationSizes() {
    const double fit = std::min(referenceViewWidth / image_.width(), referenceViewHeight / image_.height());
    for (const int32_t kind : otherPenKinds)
        skSetCreationSize(key_, kind, sizeFor(linePixels, fit, 1));
    skSetCreationSize(key_, pointerKind, sizeFor(pointerPixels, fit, int32_t(pointerPixels)));
    const int32_t text = sizeFor(textPixels, fit, librarySmallestText);
    skSetCreationSize(key_, labelKind, text);
    skSetCreationSize(key_, notesKind, text);
}

void AnnotationView::setScale(double scale) {
    scale = std::clamp(scale, minScale, maxScale);
    const View v = currentView();
    const QSize vs = viewport()->size();
    const double cx = v.originX + (vs.width() / 2.0 - v.offsetX) / scale_;
    const double cy = v.originY + (vs.height() / 2.0 - v.offsetY) / scale_;
    scale_ = scale;
    updateScrollBars();
    horizontalScrollBar()->setValue(int(std::lround(cx - vs.width() / 2.0 / scale_)));
    verticalScrollBar()->setValue(int(std::lround(cy - vs.height() / 2.0 / scale_)));
    needsRender_ = true;
    viewport()->update();
    emit zoomChanged(scale_);
}

void AnnotationView::zoomIn() {
    setScale(scale_ * zoomStep);
}

void AnnotationView::zoomOut() {
    setScale(scale_ / zoomStep);
}

void AnnotationView::fitToWindow() {
    if (image_.isNull())
        return;
    const QSize vs = viewport()->size();
    setScale(std::min(double(vs.width()) / image_.width(), double(vs.height()) / image_.height()));
}

void AnnotationView::startCreation(int32_t kindId) {
    // A selection would keep the next clicks for itself; creation starts from a clean state.
    RubberBandOFF(key_);
    MenuMsg(key_, kindId);
}

void AnnotationView::command(int32_t id) {
    MenuMsg(key_, id);
    emit edited();
}

QPoint AnnotationView::toWindow(QPointF p) const {
    const View v = currentView();
    return QPoint(int((p.x() - v.originX) * v.scale + v.offsetX),
                  int((p.y() - v.originY) * v.scale + v.offsetY));
}

AnnotationView::View AnnotationView::currentView() const {
    View v;
    v.scale = scale_;
    const QSize vs = viewport()->size();
    const double w = image_.width() * scale_;
    const double h = image_.height() * scale_;
    // An image smaller than the view is centred (offset); a larger one scrolls (origin).
    if (w <= vs.width())
        v.offsetX = std::min(65535, int((vs.width() - w) / 2));
    else
        v.originX = horizontalScrollBar()->value();
    if (h <= vs.height())
        v.offsetY = std::min(65535, int((vs.height() - h) / 2));
    else
        v.originY = verticalScrollBar()->value();
    return v;
}

void AnnotationView::updateScrollBars() {
    // The scroll bars count image pixels, so that the origin the library gets is exactly where they stand.
    const QSize vs = viewport()->size();
    const auto setup = [this](QScrollBar* bar, int imageSize, int viewSize) {
        const double visible = viewSize / scale_;
        bar->setRange(0, std::max(0, int(std::ceil(imageSize - visible))));
        bar->setPageStep(std::max(1, int(visible)));
        bar->setSingleStep(std::max(1, int(20 / scale_)));
    };
    setup(horizontalScrollBar(), image_.width(), vs.width());
    setup(verticalScrollBar(), image_.height(), vs.height());
}

void AnnotationView::render() {
    const QSize vs = viewport()->size();
    if (buffer_.size() != vs)
        buffer_ = QImage(vs, QImage::Format_RGB32);
    if (buffer_.isNull())
        return;
    const View v = currentView();
    buffer_.fill(palette().color(QPalette::Dark));
    {
        QPainter p(&buffer_);
        p.setRenderHint(QPainter::SmoothPixmapTransform, scale_ < 1.0);
        p.translate(v.offsetX, v.offsetY);
        p.scale(v.scale, v.scale);
        p.translate(-v.originX, -v.originY);
        p.drawImage(0, 0, image_);
    }
    // Format_RGB32 is blue, green, red, unused per pixel in memory: the layout the library draws on.
    HDC dc =
        skCreateMemoryDC(buffer_.bits(), buffer_.width(), buffer_.height(), int32_t(buffer_.bytesPerLine()));
    DrawAnnotation(key_, v.scale, v.originX, v.originY, v.offsetX, v.offsetY, 0, dc);
    skDeleteDC(dc);
    lastView_ = v;
    needsRender_ = false;
}

void AnnotationView::paintEvent(QPaintEvent*) {
    if (needsRender_ || buffer_.size() != viewport()->size())
        render();
    QPainter p(viewport());
    p.drawImage(0, 0, buffer_);
}

void AnnotationView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    needsRender_ = true;
}

void AnnotationView::scrollContentsBy(int, int) {
    needsRender_ = true;
    viewport()->update();
}

void AnnotationView::forward(int32_t message, QPoint position) {
    // The library maps mouse positions through the view of the last DrawAnnotation: after a zoom or scroll
    // that no paint has shown yet, it is told the new view first.
    if (needsRender_)
        render();
    // lParam carries unsigned 16-bit client coordinates; a drag beyond the view's left or top edge stops
    // at 0 instead of wrapping round to the far side.
    const uint32_t x = uint32_t(std::clamp(position.x(), 0, 0xFFFF));
    const uint32_t y = uint32_t(std::clamp(position.y(), 0, 0xFFFF));
    MouseMon(key_, message, 0, int32_t(x | (y << 16)));
}

void AnnotationView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        forward(SK_WM_LBUTTONDOWN, event->position().toPoint());
    else if (event->button() == Qt::RightButton)
        forward(SK_WM_RBUTTONDOWN, event->position().toPoint());
}

void AnnotationView::mouseMoveEvent(QMouseEvent* event) {
    forward(SK_WM_MOUSEMOVE, event->position().toPoint());
}

void AnnotationView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        forward(SK_WM_LBUTTONUP, event->position().toPoint());
        emit edited();
    }
}

// ---- Host window -----------------------------------------------------------------------------------------

void AnnotationView::clientSize(void* user, int32_t* width, int32_t* height) {
    const QSize s = viewOf(user)->viewport()->size();
    *width = s.width();
    *height = s.height();
}

void AnnotationView::invalidate(void* user, const RECT*, int32_t) {
    // The page and every annotation are rendered again on the next paint: cheap enough for one page, and it
    // keeps the buffer and the library's idea of the window in step.
    AnnotationView* v = viewOf(user);
    v->needsRender_ = true;
    v->viewport()->update();
}

HDC AnnotationView::getDC(void* user) {
    // Drawing outside a paint (rubber bands while dragging) goes straight into the paint buffer; the
    // release shows it.
    AnnotationView* v = viewOf(user);
    if (v->needsRender_ || v->buffer_.size() != v->viewport()->size())
        v->render();
    if (v->buffer_.isNull())
        return nullptr;
    return skCreateMemoryDC(v->buffer_.bits(), v->buffer_.width(), v->buffer_.height(),
                            int32_t(v->buffer_.bytesPerLine()));
}

void AnnotationView::releaseDC(void* user, HDC dc) {
    skDeleteDC(dc);
    viewOf(user)->viewport()->update();
}

void AnnotationView::clientToScreen(void* user, POINT* point) {
    const QPoint p = viewOf(user)->viewport()->mapToGlobal(QPoint(point->x, point->y));
    point->x = p.x();
    point->y = p.y();
}

int32_t AnnotationView::trackPopupMenu(void* user, const SkMenu* menu, int32_t screenX, int32_t screenY) {
    AnnotationView* v = viewOf(user);
    QMenu popup(v);
    fillMenu(popup, menu);
    const QAction* chosen = popup.exec(QPoint(screenX, screenY));
    const int32_t id = chosen ? chosen->data().toInt() : 0;
    if (id != 0) {
        // As a posted WM_COMMAND: the command reaches MenuMsg after the library's current call returned.
        QMetaObject::invokeMethod(
            v, [v, id] { v->command(id); }, Qt::QueuedConnection);
    }
    return id;
}

QWidget* AnnotationView::ownerFor(HDLG ownerDialog) {
    if (TemplateDialog* d = TemplateDialog::fromHandle(ownerDialog))
        return d;
    return this;
}

int32_t AnnotationView::messageBox(void* user, HDLG ownerDialog, int32_t, const char* text, const char* title,
                                   uint32_t style) {
    return showMessageBox(viewOf(user)->ownerFor(ownerDialog), text, title, style);
}

int32_t AnnotationView::runDialog(void* user, HDLG ownerDialog, const SkDialogTemplate* dialogTemplate,
                                  SkDialogProc proc, void* param) {
    if (!dialogTemplate || !proc)
        return SK_IDCANCEL;
    AnnotationView* v = viewOf(user);
    TemplateDialog dialog(*dialogTemplate, proc, param, &v->window_, v->ownerFor(ownerDialog));
    return dialog.run();
}

int32_t AnnotationView::chooseColor(void* user, HDLG ownerDialog, int32_t, SkColorRequest* request) {
    return viewer::chooseColor(viewOf(user)->ownerFor(ownerDialog), request);
}

int32_t AnnotationView::chooseFont(void* user, HDLG ownerDialog, int32_t, SkFontRequest* request) {
    return viewer::chooseFont(viewOf(user)->ownerFor(ownerDialog), request);
}

int32_t AnnotationView::openFile(void* user, HDLG ownerDialog, int32_t, SkFileRequest* request) {
    return chooseFile(viewOf(user)->ownerFor(ownerDialog), request, false);
}

int32_t AnnotationView::saveFile(void* user, HDLG ownerDialog, int32_t, SkFileRequest* request) {
    return chooseFile(viewOf(user)->ownerFor(ownerDialog), request, true);
}

void AnnotationView::onCreated(int32_t argument) {
    if (AnnotationView* v = viewsByKey().value(argument, nullptr))
        emit v->created();
}

// ---- The kinds on offer
// ------------------------------------------------------------------------------------

QList<CreationKind> AnnotationView::creationKinds() {
    static const QList<CreationKind> kinds = [] {
        QList<CreationKind> found;
        // A right click on an empty set shows the creation menu; a window that only records menus catches it.
        SkHostWindow probe{};
        probe.user = &found;
        probe.trackPopupMenu = [](void* user, const SkMenu* menu, int32_t, int32_t) -> int32_t {
            auto* out = static_cast<QList<CreationKind>*>(user);
            for (int32_t i = 0; menu && i < menu->count; ++i) {
                const SkMenuItem& item = menu->items[i];
                for (int32_t j = 0; item.kind == SK_MENU_SUBMENU && item.submenu && j < item.submenu->count;
                     ++j)
                    if (item.submenu->items[j].kind == SK_MENU_ITEM)
                        out->append(
                            CreationKind{item.submenu->items[j].id, fromAnsi(item.submenu->items[j].text)});
            }
            return 0;
        };
        constexpr int32_t probeKey = INT32_MIN + 0x5C0;
        InitAnnotation(probeKey, &probe, 0, nullptr, "");
        MouseMon(probeKey, SK_WM_RBUTTONDOWN, 0, 0);
        DestroyAnnotation(probeKey);
        return found;
    }();
    return kinds;
}

} // namespace viewer
