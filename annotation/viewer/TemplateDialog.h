// A modal Qt dialog built from one of skrivo32's dialog templates, driven by the library's dialog procedure
// through the dialog-item interface.
#pragma once

#include <skrivo32/skrivo32_host.h>

#include <QDialog>
#include <QMap>

class QWidget;

namespace viewer {

class TemplateDialog : public QDialog {
    Q_OBJECT
public:
    TemplateDialog(const SkDialogTemplate& dialogTemplate, SkDialogProc proc, void* param, HWND owner,
                   QWidget* parent);

    // Sends the opening message, shows the dialog until the procedure ends it, and returns its result.
    int32_t run();
    HDLG handle() { return &iface_; }
    // The dialog behind a handle the library passes back (as the owner of a nested box or dialog).
    static TemplateDialog* fromHandle(HDLG dialog);
    // The widget of an item, for tests and for the host's own use; null for unknown ids.
    QWidget* item(int32_t id) const { return items_.value(id, nullptr); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void build(const SkDialogTemplate& t);
    void send(int32_t message, int32_t id, int32_t notify);
    QWidget* widgetOf(void* user, int32_t id) const;

    static TemplateDialog* self(void* user) { return static_cast<TemplateDialog*>(user); }
    static void setItemText(void* u, int32_t id, const char* text);
    static int32_t getItemText(void* u, int32_t id, char* buffer, int32_t size);
    static void enableItem(void* u, int32_t id, int32_t enable);
    static void setItemFont(void* u, int32_t id, const LOGFONT* font);
    static void setFocus(void* u, int32_t id);
    static int32_t listAdd(void* u, int32_t id, const char* text);
    static void listDelete(void* u, int32_t id, int32_t index);
    static int32_t listCount(void* u, int32_t id);
    static int32_t listGetText(void* u, int32_t id, int32_t index, char* buffer, int32_t size);
    static void listSetSelection(void* u, int32_t id, int32_t index);
    static int32_t listGetSelection(void* u, int32_t id);
    static void listSetData(void* u, int32_t id, int32_t index, intptr_t data);
    static intptr_t listGetData(void* u, int32_t id, int32_t index);
    static void endDialog(void* u, int32_t result);

    SkDialogProc proc_;
    void* param_;
    SkDialog iface_{};
    QMap<int32_t, QWidget*> items_;
    QMap<int32_t, uint32_t> styles_;
    int32_t defaultId_ = SK_IDOK;
    bool ended_ = false;
    int32_t result_ = SK_IDCANCEL;
    bool programmatic_ = false; // selection changes made by the procedure send no notification
};

} // namespace viewer
