// The scrollable, zoomable image view that hosts one skrivo32 annotation set: it paints the page and the
// annotations into one buffer and is the window the library draws on, asks questions through and gets
// its mouse messages from.
#pragma once

#include <skrivo32/skrivo32.h>

#include <QAbstractScrollArea>
#include <QImage>
#include <QList>
#include <QString>

namespace viewer {

// One item of the library's "New ..." submenu: the kind's command id and its name.
struct CreationKind {
    int32_t id = 0;
    QString name;
};

class AnnotationView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // The view that DrawAnnotation was last told.
    struct View {
        double scale = 1.0;
        int32_t originX = 0;
        int32_t originY = 0;
        int32_t offsetX = 0;
        int32_t offsetY = 0;
    };

    AnnotationView(int32_t key, const QString& stampLibraryPath, QWidget* parent = nullptr);
    ~AnnotationView() override;

    int32_t key() const { return key_; }
    HWND hwnd() { return &window_; }

    // Shows the picture; a picture of another size also sets the sizes the user's new objects start with,
    // so that pointers and the text of notes and labels read well with the picture fitted to the window
    // (what is stored keeps its format: the sizes are those any object may have).
    void setImage(const QImage& image);
    const QImage& image() const { return image_; }

    double scale() const { return scale_; }
    void setScale(double scale); // keeps the image point at the centre of the view
    void zoomIn();
    void zoomOut();
    void fitToWindow();

    // Starts the interactive creation of a kind, as its item in the "New ..." menu does.
    void startCreation(int32_t kindId);
    // Carries out a menu command (delete, bring to front, ...) on the selected object.
    void command(int32_t id);

    View lastDrawnView() const { return lastView_; }
    // The view's client area as last painted (image and annotations).
    QImage paintBuffer() const { return buffer_; }
    // Where an image point lies in the view at the current zoom and scroll position.
    QPoint toWindow(QPointF imagePoint) const;

    // The kinds the library's creation menu offers, asked of the library once (through a hidden set).
    static QList<CreationKind> creationKinds();

signals:
    void zoomChanged(double scale);
    // After each interactive creation, with the name of the kind created.
    void created();
    // Something that may have changed the annotations (a creation, a command, a drag).
    void edited();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    View currentView() const;
    void chooseCreationSizes();
    void updateScrollBars();
    void render();
    void forward(int32_t message, QPoint position);

    // The host-window interface.
    static void clientSize(void* user, int32_t* width, int32_t* height);
    static void invalidate(void* user, const RECT* rect, int32_t erase);
    static HDC getDC(void* user);
    static void releaseDC(void* user, HDC dc);
    static void clientToScreen(void* user, POINT* point);
    static int32_t trackPopupMenu(void* user, const SkMenu* menu, int32_t screenX, int32_t screenY);
    static int32_t messageBox(void* user, HDLG ownerDialog, int32_t owned, const char* text,
                              const char* title, uint32_t style);
    static int32_t runDialog(void* user, HDLG ownerDialog, const SkDialogTemplate* dialogTemplate,
                             SkDialogProc proc, void* param);
    static int32_t chooseColor(void* user, HDLG ownerDialog, int32_t owned, SkColorRequest* request);
    static int32_t chooseFont(void* user, HDLG ownerDialog, int32_t owned, SkFontRequest* request);
    static int32_t openFile(void* user, HDLG ownerDialog, int32_t owned, SkFileRequest* request);
    static int32_t saveFile(void* user, HDLG ownerDialog, int32_t owned, SkFileRequest* request);
    static void onCreated(int32_t argument);
    QWidget* ownerFor(HDLG ownerDialog);

    int32_t key_;
    SkHostWindow window_{};
    QImage image_;
    QImage buffer_;
    double scale_ = 1.0;
    bool needsRender_ = true;
    View lastView_;
};

} // namespace viewer
