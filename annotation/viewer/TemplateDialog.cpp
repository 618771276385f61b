// A Qt dialog laid out from a skrivo32 dialog template and run by the library's dialog procedure.
#include "TemplateDialog.h"

#include "HostDialogs.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <cstring>

namespace viewer {

namespace {

// The item role under which listSetData keeps an item's integer, apart from its display text.
constexpr int dataRole = Qt::UserRole + 1;

// Unlike copyInto in HostDialogs, this truncates instead of refusing, and it returns the full
// length so the procedure can tell. For example, 10 bytes with size 4 copy 3 bytes plus the
// terminator and return 10. A null buffer or a non-positive size writes nothing but still returns
// the length.
int32_t copyOut(const QByteArray& text, char* buffer, int32_t size) {
    if (buffer && size > 0) {
        const int n = std::min<int>(int(text.size()), size - 1);
        std::memcpy(buffer, text.constData(), static_cast<size_t>(n));
        buffer[n] = 0;
    }
    return int32_t(text.size());
}

} // namespace

// iface_ is the table of callbacks handed to the dialog procedure, and its user field points back
// here. Each static callback recovers this dialog from that field through self().
TemplateDialog::TemplateDialog(const SkDialogTemplate& t, SkDialogProc proc, void* param, HWND owner,
                               QWidget* parent)
    : QDialog(parent), proc_(proc), param_(param) {
    iface_.user = this;
    iface_.owner = owner;
    iface_.setItemText = &setItemText;
    iface_.getItemText = &getItemText;
    iface_.enableItem = &enableItem;
    iface_.setItemFont = &setItemFont;
    iface_.setFocus = &setFocus;
    iface_.listAdd = &listAdd;
    iface_.listDelete = &listDelete;
    iface_.listCount = &listCount;
    iface_.listGetText = &listGetText;
    iface_.listSetSelection = &listSetSelection;
    iface_.listGetSelection = &listGetSelection;
    iface_.listSetData = &listSetData;
    iface_.listGetData = &listGetData;
    iface_.endDialog = &endDialog;
    setModal(true);
    build(t);
}

// The handle is the address of some dialog's iface_, whose user field is the dialog; a null handle
// gives null.
TemplateDialog* TemplateDialog::fromHandle(HDLG dialog) {
    return dialog ? static_cast<TemplateDialog*>(dialog->user) : nullptr;
}

// Each template coordinate is multiplied by its unit and rounded half up. With an average
// character width of 8 and a line height of 16, ux and uy are both 2, so a 200×100-unit template
// becomes a fixed 400×200-pixel dialog.
void TemplateDialog::build(const SkDialogTemplate& t) {
    setWindowTitle(fromAnsi(t.caption));
    // Dialog units: a quarter of the average character width across, an eighth of the line height down.
    const QFontMetrics fm(font());
    const double ux = fm.averageCharWidth() / 4.0;
    const double uy = fm.height() / 8.0;
    const auto px = [](double units, double factor) { return int(units * factor + 0.5); };
    setFixedSize(px(t.width, ux), px(t.height, uy));

    // A null items pointer or a non-positive count builds an empty dialog.
    for (int32_t i = 0; i < t.itemCount && t.items; ++i) {
        const SkDialogItem& d = t.items[i];
        const QString text = fromAnsi(d.text);
        QWidget* w = nullptr;
        switch (d.kind) {
        case SK_ITEM_BUTTON:
        case SK_ITEM_DEFAULT_BUTTON: {
            auto* b = new QPushButton(text, this);
            // Turning off auto-default keeps focus from making a button the default; the
            // template's default button alone keeps that role, and Enter itself is handled in
            // keyPressEvent.
            b->setAutoDefault(false);
            if (d.kind == SK_ITEM_DEFAULT_BUTTON) {
                b->setDefault(true);
                defaultId_ = d.id;
            }
            const int32_t id = d.id;
            connect(b, &QPushButton::clicked, this,
                    [this, id] { send(SK_DLG_COMMAND, id, SK_NOTIFY_CLICKED); });
            w = b;
            break;
        }
        case SK_ITEM_LABEL:
            w = new QLabel(text, this);
            break;
        case SK_ITEM_EDIT:
            if (d.style & SK_ITEM_MULTILINE) {
                auto* e = new QPlainTextEdit(text, this);
                e->setReadOnly(d.style & SK_ITEM_READ_ONLY);
                e->setTabChangesFocus(true);
                w = e;
            } else {
                auto* e = new QLineEdit(text, this);
                e->setReadOnly(d.style & SK_ITEM_READ_ONLY);
                if (d.style & SK_ITEM_UPPERCASE)
                    connect(e, &QLineEdit::textEdited, e, [e](const QString& s) {
                        const int at = e->cursorPosition();
                        e->setText(s.toUpper());
                        e->setCursorPosition(at);
                    });
                w = e;
            }
            break;
        case SK_ITEM_LIST_BOX: {
            auto* l = new QListWidget(this);
            const int32_t id = d.id;
            if (d.style & SK_ITEM_NOTIFY) {
                // programmatic_ keeps selection changes made through the list callbacks from being
                // reported back to the procedure as user actions.
                connect(l, &QListWidget::currentRowChanged, this, [this, id] {
                    if (!programmatic_)
                        send(SK_DLG_COMMAND, id, SK_NOTIFY_SELECTION_CHANGED);
                });
                connect(l, &QListWidget::itemDoubleClicked, this,
                        [this, id] { send(SK_DLG_COMMAND, id, SK_NOTIFY_DOUBLE_CLICKED); });
            }
            w = l;
            break;
        }
        case SK_ITEM_DROP_DOWN_LIST: {
            auto* c = new QComboBox(this);
            const int32_t id = d.id;
            // QComboBox::activated fires only on a user's choice, so this list needs no
            // programmatic_ guard.
            connect(c, &QComboBox::activated, this,
                    [this, id] { send(SK_DLG_COMMAND, id, SK_NOTIFY_SELECTION_CHANGED); });
            w = c;
            break;
        }
        case SK_ITEM_GROUP_BOX:
            w = new QGroupBox(text, this);
            break;
        case SK_ITEM_ETCHED_LINE: {
            auto* f = new QFrame(this);
            f->setFrameShape(QFrame::HLine);
            f->setFrameShadow(QFrame::Sunken);
            w = f;
            break;
        }
        default:
            // An unknown kind gets no widget and no id, so callbacks that name it do nothing.
            continue;
        }
        int height = px(d.height, uy);
        // A drop-down list's template height includes its open list; closed it is one line.
        if (d.kind == SK_ITEM_DROP_DOWN_LIST)
            height = w->sizeHint().height();
        w->setGeometry(px(d.x, ux), px(d.y, uy), px(d.width, ux), height);
        // Lowering the group box puts it behind the items laid out inside its frame.
        if (d.kind == SK_ITEM_GROUP_BOX)
            w->lower();
        // Items with a negative id are shown but cannot be reached by any callback.
        if (d.id >= 0) {
            items_.insert(d.id, w);
            styles_.insert(d.id, d.style);
        }
    }
}

// The procedure sees SK_DLG_INIT before the window shows. If it ends the dialog there, exec is
// skipped and the recorded result is returned at once.
int32_t TemplateDialog::run() {
    send(SK_DLG_INIT, 0, 0);
    if (!ended_)
        exec();
    return result_;
}

// Nothing reaches the procedure after it has ended the dialog. endDialog only records the end, and
// the window is closed here, after the procedure returns, through done() with the result it gave.
void TemplateDialog::send(int32_t message, int32_t id, int32_t notify) {
    if (ended_ || !proc_)
        return;
    proc_(&iface_, message, id, notify, param_);
    if (ended_ && isVisible())
        done(result_);
}

// Enter is routed to the procedure instead of QDialog's default-button handling, and Escape goes
// through reject(), so neither key closes the dialog by itself.
void TemplateDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter presses the default button (OK when the template names none).
        send(SK_DLG_COMMAND, defaultId_, SK_NOTIFY_CLICKED);
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Overriding reject keeps QDialog from closing on its own; the dialog closes only if the procedure
// answers by calling endDialog.
void TemplateDialog::reject() {
    // Escape is the Cancel button when there is one, else a close of the window.
    if (items_.contains(SK_IDCANCEL))
        send(SK_DLG_COMMAND, SK_IDCANCEL, SK_NOTIFY_CLICKED);
    else
        send(SK_DLG_CLOSE, 0, 0);
}

// A close from the title bar is turned into SK_DLG_CLOSE, and the window stays open if the
// procedure declines to end the dialog.
void TemplateDialog::closeEvent(QCloseEvent* event) {
    if (!ended_)
        send(SK_DLG_CLOSE, 0, 0);
    // The procedure decides: the window goes only once it has ended the dialog.
    if (ended_)
        event->accept();
    else
        event->ignore();
}

// An id with no widget gives null. Every qobject_cast on null then fails, so the callbacks
// silently ignore unknown ids.
QWidget* TemplateDialog::widgetOf(void* user, int32_t id) const {
    return self(user)->items_.value(id, nullptr);
}

// For a drop-down list, setting its text selects the entry with that exact text; when none
// matches, findText gives -1 and the selection is cleared.
void TemplateDialog::setItemText(void* u, int32_t id, const char* text) {
    QWidget* w = self(u)->widgetOf(u, id);
    const QString s = fromAnsi(text);
    if (auto* b = qobject_cast<QPushButton*>(w))
        b->setText(s);
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(s);
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(s);
    else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        p->setPlainText(QString(s).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        g->setTitle(s);
    else if (auto* c = qobject_cast<QComboBox*>(w))
        c->setCurrentIndex(c->findText(s));
}

// The full ANSI length is returned even when truncated. An unknown id leaves an empty string and
// returns 0.
int32_t TemplateDialog::getItemText(void* u, int32_t id, char* buffer, int32_t size) {
    QWidget* w = self(u)->widgetOf(u, id);
    QString s;
    if (auto* b = qobject_cast<QPushButton*>(w))
        s = b->text();
    else if (auto* l = qobject_cast<QLabel*>(w))
        s = l->text();
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        s = e->text();
    else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        s = p->toPlainText().replace(QLatin1String("\n"), QLatin1String("\r\n")); // Windows edits use CR LF
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        s = g->title();
    else if (auto* c = qobject_cast<QComboBox*>(w))
        s = c->currentText();
    return copyOut(toAnsi(s), buffer, size);
}

void TemplateDialog::enableItem(void* u, int32_t id, int32_t enable) {
    if (QWidget* w = self(u)->widgetOf(u, id))
        w->setEnabled(enable != 0);
}

// A null LOGFONT is ignored.
void TemplateDialog::setItemFont(void* u, int32_t id, const LOGFONT* font) {
    if (QWidget* w = self(u)->widgetOf(u, id); w && font)
        w->setFont(fontFromLogFont(*font));
}

void TemplateDialog::setFocus(void* u, int32_t id) {
    if (QWidget* w = self(u)->widgetOf(u, id))
        w->setFocus();
}

// In a sorted list the new entry goes after every entry that compares less or equal ignoring case,
// so equal names keep their order of adding. For example, with "apple" and "Cherry", adding
// "banana" lands at 1. The return value is the index, or -1 for an id that is not a list.
int32_t TemplateDialog::listAdd(void* u, int32_t id, const char* text) {
    TemplateDialog* d = self(u);
    QWidget* w = d->widgetOf(u, id);
    const QString s = fromAnsi(text);
    const bool sorted = d->styles_.value(id) & SK_ITEM_SORTED;
    d->programmatic_ = true;
    int at = -1;
    if (auto* l = qobject_cast<QListWidget*>(w)) {
        at = l->count();
        if (sorted)
            for (at = 0; at < l->count() && l->item(at)->text().compare(s, Qt::CaseInsensitive) <= 0; ++at) {
            }
        l->insertItem(at, s);
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        at = c->count();
        if (sorted)
            for (at = 0; at < c->count() && c->itemText(at).compare(s, Qt::CaseInsensitive) <= 0; ++at) {
            }
        c->insertItem(at, s);
        // The check matters because adding the first item to a QComboBox selects it, and that
        // selection is undone here.
        if (c->count() == 1)
            c->setCurrentIndex(-1); // a new drop-down list has no selection
    }
    d->programmatic_ = false;
    return at;
}

// An out-of-range index is ignored. takeItem hands the item over to the caller, hence the delete.
void TemplateDialog::listDelete(void* u, int32_t id, int32_t index) {
    TemplateDialog* d = self(u);
    QWidget* w = d->widgetOf(u, id);
    d->programmatic_ = true;
    if (auto* l = qobject_cast<QListWidget*>(w); l && index >= 0 && index < l->count())
        delete l->takeItem(index);
    else if (auto* c = qobject_cast<QComboBox*>(w); c && index >= 0 && index < c->count())
        c->removeItem(index);
    d->programmatic_ = false;
}

int32_t TemplateDialog::listCount(void* u, int32_t id) {
    QWidget* w = self(u)->widgetOf(u, id);
    if (auto* l = qobject_cast<QListWidget*>(w))
        return l->count();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->count();
    return 0;
}

// An out-of-range index, or an id that is not a list, writes an empty string and returns -1.
int32_t TemplateDialog::listGetText(void* u, int32_t id, int32_t index, char* buffer, int32_t size) {
    QWidget* w = self(u)->widgetOf(u, id);
    if (auto* l = qobject_cast<QListWidget*>(w); l && index >= 0 && index < l->count())
        return copyOut(toAnsi(l->item(index)->text()), buffer, size);
    if (auto* c = qobject_cast<QComboBox*>(w); c && index >= 0 && index < c->count())
        return copyOut(toAnsi(c->itemText(index)), buffer, size);
    copyOut(QByteArray(), buffer, size);
    return -1;
}

// Any index outside the list clears the selection. No change notification reaches the procedure
// while it sets the selection itself.
void TemplateDialog::listSetSelection(void* u, int32_t id, int32_t index) {
    TemplateDialog* d = self(u);
    QWidget* w = d->widgetOf(u, id);
    d->programmatic_ = true;
    if (auto* l = qobject_cast<QListWidget*>(w))
        l->setCurrentRow(index >= 0 && index < l->count() ? index : -1);
    else if (auto* c = qobject_cast<QComboBox*>(w))
        c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
    d->programmatic_ = false;
}

// -1 means no selection or an id that is not a list.
int32_t TemplateDialog::listGetSelection(void* u, int32_t id) {
    QWidget* w = self(u)->widgetOf(u, id);
    if (auto* l = qobject_cast<QListWidget*>(w))
        return l->currentRow();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentIndex();
    return -1;
}

// The value is stored as a qlonglong; an out-of-range index is ignored.
void TemplateDialog::listSetData(void* u, int32_t id, int32_t index, intptr_t data) {
    QWidget* w = self(u)->widgetOf(u, id);
    const QVariant v = QVariant::fromValue<qlonglong>(data);
    if (auto* l = qobject_cast<QListWidget*>(w); l && index >= 0 && index < l->count())
        l->item(index)->setData(dataRole, v);
    else if (auto* c = qobject_cast<QComboBox*>(w); c && index >= 0 && index < c->count())
        c->setItemData(index, v, dataRole);
}

// A missing item and a stored 0 both give 0, so the two cannot be told apart.
intptr_t TemplateDialog::listGetData(void* u, int32_t id, int32_t index) {
    QWidget* w = self(u)->widgetOf(u, id);
    if (auto* l = qobject_cast<QListWidget*>(w); l && index >= 0 && index < l->count())
        return intptr_t(l->item(index)->data(dataRole).toLongLong());
    if (auto* c = qobject_cast<QComboBox*>(w); c && index >= 0 && index < c->count())
        return intptr_t(c->itemData(index, dataRole).toLongLong());
    return 0;
}

// Only the end is recorded here; the procedure's call goes on, and send closes the window after it
// returns.
void TemplateDialog::endDialog(void* u, int32_t result) {
    TemplateDialog* d = self(u);
    d->ended_ = true;
    d->result_ = result;
}

} // namespace viewer
