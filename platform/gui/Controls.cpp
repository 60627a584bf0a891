// The standard control classes: "BUTTON", "STATIC", "EDIT", "COMBOBOX", "LISTBOX" and the
// progress bar, each a Qt widget driven by the control's Win32 messages and reporting
// through WM_COMMAND notifications to its parent.
#include "platform/gui/internal/Core.h"

#include "platform/gui/TextMeasure.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>

namespace platform::gui::detail {

// Drops each single "&" mark and turns "&&" into one "&", so "&Save && quit" gives "Save & quit".
// A lone "&" at the end is dropped too. With prefix false the text passes unchanged, as for a
// static with SS_NOPREFIX.
QString mnemonicText(const std::wstring& text, bool prefix)
{
    if (!prefix)
        return toQ(text);
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&') {
            if (i + 1 < text.size() && text[i + 1] == L'&') {
                out.push_back(L'&');
                // Steps over the second "&" of the pair; without this it would be read again as a
                // mark of its own and could swallow a third one.
                ++i;
            }
            continue;
        }
        out.push_back(text[i]);
    }
    return toQ(out);
}

namespace {

// ---- buttons ---------------------------------------------------------------------------------

struct ButtonState : ControlState {
    // The mark as the window holds it, a BST_ value. The widget mirrors it through showCheck and
    // is not read back, so a change belongs here first and on the widget second.
    int check = BST_UNCHECKED;
    HICON image = nullptr;
};

// The cast is unchecked: it holds for records whose state createButton made. Code that walks over
// siblings must look at their kind first, as buttonClicked does.
ButtonState* buttonState(WindowRec* r)
{
    return static_cast<ButtonState*>(r->state.get());
}

// A check box or radio button whose state only the window's messages change. As a Windows
// button window, it takes a click anywhere in it (Qt's takes one on its mark and text only).
template <class Base>
class ManagedButton : public Base {
public:
    using Base::Base;

protected:
    // Qt calls this on a click to flip the mark. Left empty, a click leaves the mark to
    // buttonClicked, so the types without AUTO in their name keep their mark until the parent
    // sends BM_SETCHECK.
    void nextCheckState() override {}
    bool hitButton(const QPoint& pos) const override { return this->rect().contains(pos); }
};

// The button types are numbers within the mask, not separate bits, so the masked value has to be
// compared whole and not tested bit by bit.
UINT buttonType(WindowRec* r)
{
    return r->style & BS_TYPEMASK;
}

bool isCheckType(UINT t)
{
    return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE;
}

bool isRadioType(UINT t)
{
    return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON;
}

// Copies the held mark to the widget. Group boxes and push buttons fall out at the first test,
// since the one is no QAbstractButton and the other is not checkable.
void showCheck(WindowRec* r)
{
    auto* b = qobject_cast<QAbstractButton*>(r->widget.data());
    if (!b || !b->isCheckable())
        return;
    // Without the block the change would fire toggled, and the handler set in createButton would
    // take it for a click and send the parent a BN_CLICKED nobody caused.
    QSignalBlocker block(b);
    // A check box goes through setCheckState because setChecked knows two states and could not
    // show BST_INDETERMINATE.
    if (auto* c = qobject_cast<QCheckBox*>(b))
        c->setCheckState(buttonState(r)->check == BST_CHECKED ? Qt::Checked
                         : buttonState(r)->check == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                                      : Qt::Unchecked);
    else
        b->setChecked(buttonState(r)->check == BST_CHECKED);
}

// Brings the mark up to date for the automatic types, then tells the parent. For the other types
// the mark stays as it is and the parent decides what the click means.
void buttonClicked(WindowRec* r)
{
    UINT t = buttonType(r);
    ButtonState* s = buttonState(r);
    if (t == BS_AUTOCHECKBOX) {
        // An indeterminate mark set earlier by BM_SETCHECK becomes checked here, as an unchecked
        // one does.
        s->check = s->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        showCheck(r);
    } else if (t == BS_AUTO3STATE) {
        // Walks through unchecked (0), checked (1) and indeterminate (2), then back to 0.
        s->check = (s->check + 1) % 3;
        showCheck(r);
    } else if (t == BS_AUTORADIOBUTTON) {
        s->check = BST_CHECKED;
        showCheck(r);
        // uncheck the other automatic radio buttons of the group
        if (r->parent) {
            // A group runs from a control with WS_GROUP up to the next one that has it, in the
            // order of the parent's children. With A (WS_GROUP), B, C, D (WS_GROUP) and a click on
            // C, the walk goes back to A, then forward over A, B and C, and stops at D. If no
            // control before has the style, the group begins at the first child.
            auto& sib = r->parent->children;
            auto it = std::find(sib.begin(), sib.end(), r);
            auto start = it;
            while (start != sib.begin() && !((*start)->style & WS_GROUP))
                --start;
            for (auto i = start; i != sib.end(); ++i) {
                // The group's own first control carries WS_GROUP as well, so it is left out of the
                // test; otherwise the walk would end before it began.
                if (i != start && ((*i)->style & WS_GROUP))
                    break;
                WindowRec* o = *i;
                // The kind is tested before buttonType and buttonState, because the style bits and
                // the state of another control class mean something else.
                if (o != r && o->kind == Kind::Button && buttonType(o) == BS_AUTORADIOBUTTON) {
                    buttonState(o)->check = BST_UNCHECKED;
                    showCheck(o);
                }
            }
        }
    }
    // Comes last: the parent may ask for the new marks while it handles the message, and it may
    // destroy this window, so r is not touched afterwards.
    notifyParent(r, BN_CLICKED);
}

// Puts those style bits on the widget that can change during its life. It runs at creation, on
// BM_SETSTYLE and on WM_STYLECHANGED.
void applyButtonStyle(WindowRec* r)
{
    if (auto* p = qobject_cast<QPushButton*>(r->widget.data())) {
        // Inside a QDialog Qt makes push buttons auto-default, which would let a focused one take
        // over Enter. With that off, the default button is the one whose type is BS_DEFPUSHBUTTON.
        p->setAutoDefault(false);
        p->setDefault(buttonType(r) == BS_DEFPUSHBUTTON);
    }
    // The reversed layout direction is what moves the mark to the right of its text for
    // BS_LEFTTEXT.
    if (r->widget)
        r->widget->setLayoutDirection((r->style & BS_LEFTTEXT) ? Qt::RightToLeft : Qt::LeftToRight);
}

// Picks the Qt class from the button type, binds it to the record and wires its signals. Types
// that are neither group box, check nor radio become a QPushButton.
QWidget* createButton(WindowRec* r, QWidget* parent)
{
    // The state has to exist before the widget is set up and wired, since showCheck and
    // buttonClicked read it without testing for null.
    r->state = std::make_unique<ButtonState>();
    UINT t = buttonType(r);
    QString text = mnemonicText(r->text, true);
    if (t == BS_GROUPBOX) {
        auto* g = new QGroupBox(toQ(r->text), parent);
        g->setFocusPolicy(Qt::NoFocus);
        return g;
    }
    // The widget is bound to its window before anything about it is set: the accessibility
    // interface made at the first change (its text) is then the window layer's.
    QAbstractButton* b = nullptr;
    if (isCheckType(t)) {
        auto* c = new ManagedButton<QCheckBox>(parent);
        bindWidget(r, c);
        c->setTristate(t == BS_3STATE || t == BS_AUTO3STATE);
        b = c;
    } else if (isRadioType(t)) {
        auto* rb = new ManagedButton<QRadioButton>(parent);
        bindWidget(r, rb);
        // Qt's own exclusion would clear every other radio button under the same parent, with no
        // regard for WS_GROUP. buttonClicked does it by group and for the automatic type only.
        rb->setAutoExclusive(false);
        b = rb;
    } else {
        b = new QPushButton(parent);
        bindWidget(r, b);
    }
    b->setText(text);
    if (b->isCheckable() || isCheckType(t) || isRadioType(t))
        b->setCheckable(true);
    // The handlers below keep a bare pointer to the record. Each asks liveSerial with the number
    // taken here before it touches r, because a signal may come when that window is gone.
    std::uint64_t serial = r->serial;
    QObject::connect(b, &QAbstractButton::clicked, [r, serial] {
        if (liveSerial(r, serial))
            buttonClicked(r);
    });
    // A click leaves the mark alone (ManagedButton), so a mark that changes with signals on is
    // a change from outside the window's messages: the accessible "toggle" action, Qt's own
    // key handling. It is shown back as the window holds it and taken as the click it stands
    // for, so the parent hears the one BN_CLICKED; the window's own changes (BM_SETCHECK) go
    // with signals blocked and are heard by nobody.
    if (b->isCheckable())
        QObject::connect(b, &QAbstractButton::toggled, [r, serial](bool) {
            if (!liveSerial(r, serial))
                return;
            // The mark is put back first, so that buttonClicked moves on from the held state. An
            // unchecked BS_AUTOCHECKBOX toggled from outside is shown unchecked again, then set to
            // checked once, with one notification.
            showCheck(r);
            // An outside action can reach a button whose window is disabled. The mark has been
            // restored by then, and the click is dropped.
            if (IsWindowEnabled(handle(r)))
                buttonClicked(r);
        });
    applyButtonStyle(r);
    return b;
}


LRESULT buttonProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowRec* r = rec(h);
    if (!r)
        return 0;
    ButtonState* s = buttonState(r);
    UINT t = buttonType(r);
    switch (message) {
    // Push buttons and group boxes answer 0, whatever the state holds.
    case BM_GETCHECK: return (isCheckType(t) || isRadioType(t)) ? s->check : 0;
    case BM_SETCHECK:
        if (isCheckType(t) || isRadioType(t)) {
            // Stores and shows the mark without a notification, and without clearing the other
            // radio buttons of the group: that happens on a click.
            s->check = static_cast<int>(wParam);
            showCheck(r);
        }
        return 0;
    case BM_GETSTATE: return s->check | (r->widget && r->widget->hasFocus() ? BST_FOCUS : 0);
    case BM_SETSTATE: return 0;
    case BM_CLICK:
        // Goes through Qt's click, so it takes the same path as the mouse: the clicked signal,
        // buttonClicked, then BN_CLICKED. The handler may end the window, so nothing here uses r
        // after it.
        if (auto* b = qobject_cast<QAbstractButton*>(r->widget.data()); b && IsWindowEnabled(h) && b->isEnabled())
            b->click();
        return 0;
    case BM_SETSTYLE: {
        // The button's own style bits lie in the low word and come from wParam; the general WS_
        // bits in the high word stay as they were.
        r->style = (r->style & ~0xFFFFu) | LOWORD(wParam);
        applyButtonStyle(r);
        return 0;
    }
    case BM_SETIMAGE: {
        // The previous handle goes back to the caller and is not freed here. The widget gets a
        // pixmap made from the image, so it does not draw from the handle later on.
        HANDLE old = s->image;
        s->image = reinterpret_cast<HICON>(lParam);
        if (auto* b = qobject_cast<QAbstractButton*>(r->widget.data())) {
            const QImage* image = wParam == IMAGE_ICON ? iconImage(s->image) : bitmapImage(reinterpret_cast<HBITMAP>(lParam));
            // A handle with no image behind it clears the icon.
            b->setIcon(image ? QIcon(QPixmap::fromImage(*image)) : QIcon());
        }
        return reinterpret_cast<LRESULT>(old);
    }
    case BM_GETIMAGE: return reinterpret_cast<LRESULT>(s->image);
    case WM_SETTEXT:
        r->text = wideOf(lParam);
        if (auto* g = qobject_cast<QGroupBox*>(r->widget.data())) {
            g->setTitle(toQ(r->text));
            labelChangedForAccessibility(r);  // the caption names the unlabelled controls in it
        } else if (auto* b = qobject_cast<QAbstractButton*>(r->widget.data()))
            b->setText(mnemonicText(r->text, true));
        return TRUE;
    // The dialog code tells the dialog's keyboard handling what kind of button this is. The
    // default and the plain push button answer differently, so that the default mark can move
    // between them.
    case WM_GETDLGCODE:
        if (t == BS_GROUPBOX)
            return DLGC_STATIC;
        if (isRadioType(t))
            return DLGC_BUTTON | DLGC_RADIOBUTTON;
        if (isCheckType(t))
            return DLGC_BUTTON;
        return DLGC_BUTTON | (t == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    case WM_SETFOCUS:
        // Focus notifications go out only to parents that asked for them with BS_NOTIFY;
        // BN_CLICKED needs no such style.
        if (r->style & BS_NOTIFY)
            notifyParent(r, BN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        if (r->style & BS_NOTIFY)
            notifyParent(r, BN_KILLFOCUS);
        return 0;
    case WM_STYLECHANGED: applyButtonStyle(r); return 0;
    default: return DefWindowProcW(h, message, wParam, lParam);
    }
}

// ---- secret texts ----------------------------------------------------------------------------

// A window whose text is a secret shown in clear (WS_EX_SECRET): its text is handled as a
// password edit's is, with no copy of ours, and wiped where it lies.
bool isSecretWindow(const WindowRec* r)
{
    return (r->exStyle & WS_EX_SECRET) != 0;
}

// The units straight into a QString, with no std::wstring or UTF-16 temporary on the way.
QString unitsToQ(const wchar_t* text, qsizetype n)
{
    // The buffer starts unfilled and the loop writes all n units. n must not be negative, and text
    // may be null only when n is 0.
    QString q(n, Qt::Uninitialized);
    QChar* units = q.data();
    for (qsizetype i = 0; i < n; ++i)
        units[i] = QChar(static_cast<char16_t>(text[i]));
    return q;
}

// Overwrites the text a QString shares with a widget where it lies, instead of freeing it with
// the text still in it (a detaching write would copy it first).
void wipeShared(const QString& shared)
{
    if (!shared.data_ptr().isMutable())
        return;  // static text (a literal, the empty text): nothing of the user's
    // Going through constData and casting the const away keeps Qt from detaching. Every QString
    // that shares this buffer sees the zeros, which is the aim: callers pass what text() returns,
    // and the widget's own text is overwritten with it.
    auto* units = const_cast<QChar*>(shared.constData());
    std::fill(units, units + shared.size(), QChar('\0'));
}

// Keeps the length and overwrites the present characters. It has to run before the string is
// assigned or cleared, because an assignment may free the old buffer with the text still in it.
void wipeText(std::wstring& text)
{
    std::fill(text.begin(), text.end(), L'\0');
}

// ---- statics -------------------------------------------------------------------------------

struct StaticState : ControlState {
    // The handle last set, kept so that it can be handed back. imageType says whether it is an
    // icon or a bitmap, and the STM_GET messages answer only for the matching type.
    HANDLE image = nullptr;
    UINT imageType = IMAGE_ICON;
};

bool isImageStatic(WindowRec* r)
{
    UINT t = r->style & SS_TYPEMASK;
    return t == SS_ICON || t == SS_BITMAP;
}

// Rebuilds alignment, wrapping and text from the record's style and text. It is called after
// either has changed, so callers update the record first.
void applyStaticStyle(WindowRec* r)
{
    auto* l = qobject_cast<QLabel*>(r->widget.data());
    if (!l)
        return;
    UINT t = r->style & SS_TYPEMASK;
    Qt::Alignment a = Qt::AlignTop | Qt::AlignLeft;
    if (t == SS_CENTER)
        a = Qt::AlignTop | Qt::AlignHCenter;
    else if (t == SS_RIGHT)
        a = Qt::AlignTop | Qt::AlignRight;
    if (isImageStatic(r))
        a = (r->style & SS_CENTERIMAGE) ? Qt::AlignCenter : (Qt::AlignTop | Qt::AlignLeft);
    l->setAlignment(a);
    // Only the three plain text types break into several lines; other types stay on one line.
    l->setWordWrap(t == SS_LEFT || t == SS_CENTER || t == SS_RIGHT);
    // Leaves before the text is set: a QLabel holds either a text or a pixmap, so setting the text
    // would throw away the picture.
    if (isImageStatic(r))
        return;
    if (isSecretWindow(r)) {  // shown as it is, without mnemonic marks
        // The label's old text is overwritten before setText lets go of it. The new one is built
        // straight from the record's characters.
        wipeShared(l->text());
        l->setText(unitsToQ(r->text.data(), static_cast<qsizetype>(r->text.size())));
    } else {
        l->setText(mnemonicText(r->text, !(r->style & SS_NOPREFIX)));
    }
}

QWidget* createStatic(WindowRec* r, QWidget* parent)
{
    r->state = std::make_unique<StaticState>();
    auto* l = new QLabel(parent);
    // By default a QLabel guesses the format, and a text that looks like HTML would be drawn as
    // markup instead of as it was given.
    l->setTextFormat(Qt::PlainText);
    l->setFocusPolicy(Qt::NoFocus);
    bindWidget(r, l);
    l->setFocusPolicy(Qt::NoFocus);
    applyStaticStyle(r);
    return l;
}

// Serves both STM_SETICON and STM_SETIMAGE. It returns the previous handle and does not free it,
// so the caller decides what becomes of it. A handle without an image clears the label, but is
// still stored.
LRESULT setStaticImage(WindowRec* r, UINT type, HANDLE image)
{
    auto* s = static_cast<StaticState*>(r->state.get());
    HANDLE old = s->image;
    s->image = image;
    s->imageType = type;
    if (auto* l = qobject_cast<QLabel*>(r->widget.data())) {
        const QImage* img = type == IMAGE_ICON ? iconImage(static_cast<HICON>(image)) : bitmapImage(static_cast<HBITMAP>(image));
        l->setPixmap(img ? QPixmap::fromImage(*img) : QPixmap());
        // Without SS_CENTERIMAGE the control takes the size of its picture: a 32 by 32 icon in a
        // 20 by 20 static makes the window 32 by 32. With the style the window keeps its size and
        // the picture is centred. Going through SetWindowPos keeps the window's own size in step
        // with the widget's.
        if (img && !(r->style & SS_CENTERIMAGE) && l->size() != img->size())
            SetWindowPos(handle(r), nullptr, 0, 0, img->width(), img->height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return reinterpret_cast<LRESULT>(old);
}

LRESULT staticProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowRec* r = rec(h);
    if (!r)
        return 0;
    auto* s = static_cast<StaticState*>(r->state.get());
    switch (message) {
    case STM_SETICON: return setStaticImage(r, IMAGE_ICON, reinterpret_cast<HICON>(wParam));
    case STM_GETICON: return s->imageType == IMAGE_ICON ? reinterpret_cast<LRESULT>(s->image) : 0;
    case STM_SETIMAGE: return setStaticImage(r, static_cast<UINT>(wParam), reinterpret_cast<HANDLE>(lParam));
    case STM_GETIMAGE: return s->imageType == wParam ? reinterpret_cast<LRESULT>(s->image) : 0;
    case WM_SETTEXT:
        // The old secret is overwritten before assign, which may move to another buffer. The new
        // text is read directly from the caller's pointer, since wideOf would give a temporary
        // string holding it; a null pointer gives an empty text.
        if (isSecretWindow(r)) {
            wipeText(r->text);
            r->text.assign(lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"");
        } else {
            r->text = wideOf(lParam);
        }
        applyStaticStyle(r);
        labelChangedForAccessibility(r);
        return TRUE;
    case WM_DESTROY:
        // Both places that hold the text are wiped while they can still be reached: the record's
        // string and the label's shared buffer. The message then goes on to the default handling.
        if (isSecretWindow(r)) {
            wipeText(r->text);
            if (auto* l = qobject_cast<QLabel*>(r->widget.data()))
                wipeShared(l->text());
        }
        return DefWindowProcW(h, message, wParam, lParam);
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_STYLECHANGED: applyStaticStyle(r); return 0;
    case WM_LBUTTONUP:
        DefWindowProcW(h, message, wParam, lParam);
        // The default handling may run code that ends the window, so the handle is looked up again
        // before r is used.
        if (rec(h) && (r->style & SS_NOTIFY))
            notifyParent(r, STN_CLICKED);
        return 0;
    case WM_LBUTTONDBLCLK:
        DefWindowProcW(h, message, wParam, lParam);
        if (rec(h) && (r->style & SS_NOTIFY))
            notifyParent(r, STN_DBLCLK);
        return 0;
    default: return DefWindowProcW(h, message, wParam, lParam);
    }
}

// ---- edits ------------------------------------------------------------------------------------

// The widget of a multi-line edit. Shift+Enter breaks the line as Enter does, and a pasted line
// separator becomes a line break (Qt would keep either inside the line: see toEditText). A
// read-only one that holds the focus marks it inside its frame, where Windows shows the caret
// (Qt shows none in a read-only field).
class MultiLineEdit : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        // Everything but Enter with Shift goes to Qt untouched. For Shift+Enter Qt would insert a
        // line separator inside the block.
        if (!enter || !(event->modifiers() & Qt::ShiftModifier)) {
            QPlainTextEdit::keyPressEvent(event);
            return;
        }
        // A copy of the key event without Shift, so that Qt starts a new block as for plain Enter.
        // Other modifiers stay.
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier, event->text(),
                        event->isAutoRepeat(), static_cast<quint16>(event->count()));
        QPlainTextEdit::keyPressEvent(&plain);
        // The copy's answer is carried over to the real event; Qt looks at that one when it
        // decides whether the key goes on to the parent widget.
        event->setAccepted(plain.isAccepted());
    }
    void insertFromMimeData(const QMimeData* source) override
    {
        // Data without text is left to Qt. Text is inserted as plain text, so formatting from the
        // clipboard does not come along.
        if (!source || !source->hasText()) {
            QPlainTextEdit::insertFromMimeData(source);
            return;
        }
        QString text = source->text();
        text.replace(QChar(QChar::LineSeparator), QChar('\n'));
        insertPlainText(text);
    }
    void paintEvent(QPaintEvent* event) override
    {
        QPlainTextEdit::paintEvent(event);
        if (isReadOnly() && hasFocus()) {
            // The painter opens on the viewport, which is what a scroll area's paint event is for,
            // and after the base call, so that the mark lies on top of the text.
            QPainter painter(viewport());
            drawFocusMark(&painter, viewport()->rect().adjusted(1, 1, -1, -1), QColor());
        }
    }
    // The mark stays on the frame's inner edge: the content scrolls under it.
    void scrollContentsBy(int dx, int dy) override
    {
        QPlainTextEdit::scrollContentsBy(dx, dy);
        if (isReadOnly() && hasFocus())
            viewport()->update();
    }
    void focusInEvent(QFocusEvent* event) override
    {
        QPlainTextEdit::focusInEvent(event);
        // Repaints the whole viewport, so that the mark appears or goes with the focus even where
        // Qt itself would redraw just a part.
        viewport()->update();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QPlainTextEdit::focusOutEvent(event);
        viewport()->update();
    }
};

struct EditState : ControlState {
    bool quiet = false;          // a programmatic change that sends no EN_CHANGE
    // The greatest number of characters, reported by EM_GETLIMITTEXT. Single-line edits take it as
    // the widget's maximum length through applyEditStyle.
    int limit = 30000;
    bool formatRectSet = false;
    // Holds a meaningful value only while formatRectSet is true; EM_SETRECT with a null pointer
    // clears that flag and leaves the rectangle alone.
    RECT formatRect;
    int leftMargin = 1;
    int rightMargin = 1;
    // Kept for EM_GETPASSWORDCHAR. What the widget draws comes from Qt's password echo mode.
    wchar_t passwordChar = 0x25CF;
};

EditState* editState(WindowRec* r)
{
    return static_cast<EditState*>(r->state.get());
}

bool multiLine(WindowRec* r)
{
    return r->style & ES_MULTILINE;
}

// Null for a single-line edit, as lineEdit is for a multi-line one. The code below tells the two
// kinds apart by which pointer is set, and both are null when the widget is gone.
QPlainTextEdit* plainEdit(WindowRec* r)
{
    return qobject_cast<QPlainTextEdit*>(r->widget.data());
}

QLineEdit* lineEdit(WindowRec* r)
{
    return qobject_cast<QLineEdit*>(r->widget.data());
}

// Password and secret edits: their text goes between the caller's buffer and the widget with no
// copy of ours in between (a std::wstring or UTF-16 temporary would be freed holding the
// password). What Qt keeps inside the widget is Qt's; the window's destruction wipes it.
bool isSecretEdit(WindowRec* r)
{
    return (r->style & ES_PASSWORD) != 0 || isSecretWindow(r);
}

// True where the password path applies: the edit is secret and its widget is a QLineEdit, whose
// text buffer can be shared and wiped.
bool isPasswordLine(WindowRec* r)
{
    return isSecretEdit(r) && lineEdit(r) != nullptr;
}

// The text up to its first line break, cut to the limit, straight into a QString.
QString passwordToQ(LPCWSTR text, int limit)
{
    qsizetype n = 0;
    while (text && text[n] != 0 && text[n] != L'\r' && text[n] != L'\n' && (limit <= 0 || n < limit))
        ++n;
    return unitsToQ(text, n);
}

// size counts the closing zero, as for WM_GETTEXT: with "secret" and size 5, four characters and
// the zero are written and 4 is returned. With no buffer or size 0 nothing is written.
LRESULT copyPasswordText(QLineEdit* l, WPARAM size, LPARAM buffer)
{
    auto* out = reinterpret_cast<wchar_t*>(buffer);
    if (!out || size == 0)
        return 0;
    const QString shared = l->text();  // shares the widget's buffer
    const qsizetype n = std::min<qsizetype>(shared.size(), static_cast<qsizetype>(size) - 1);
    const QChar* units = shared.constData();
    for (qsizetype i = 0; i < n; ++i)
        out[i] = static_cast<wchar_t>(units[i].unicode());
    out[n] = 0;
    return static_cast<LRESULT>(n);
}

// Win32 multi-line edits hold "\r\n"; Qt holds "\n". A line separator (U+2028) is a line
// break too: Qt keeps it inside a block but shows and hands it out as "\n", and every line
// break of the widget being a block is what the position conversions below count on.
QString toEditText(const std::wstring& text, bool multi)
{
    QString q = toQ(text);
    if (multi) {
        // The pair must go first. If the single "\r" were replaced before it, each "\r\n" would
        // turn into two line breaks.
        q.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        q.replace(QChar('\r'), QChar('\n'));
        q.replace(QChar(QChar::LineSeparator), QChar('\n'));
    } else {
        int cut = q.indexOf(QChar('\n'));
        // A single-line edit keeps the text before its first line break, without the "\r" that
        // belongs to it: in "ab\r\ncd" the "\n" is at 3, the "\r" at 2, and "ab" remains.
        if (cut >= 0)
            q.truncate(cut > 0 && q[cut - 1] == QChar('\r') ? cut - 1 : cut);
    }
    return q;
}

// Reads the text from the widget, which is its one holder after createEdit, and gives it back with
// Win32 line breaks. Without a widget the result is empty.
std::wstring editText(WindowRec* r)
{
    if (auto* p = plainEdit(r)) {
        QString q = p->toPlainText();
        q.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        return fromQ(q);
    }
    if (auto* l = lineEdit(r))
        return fromQ(l->text());
    return std::wstring();
}

// Position conversions for multi-line edits. A Win32 index counts each line break as the two
// characters of "\r\n"; in Qt a line break is the end of a block, one character. They go by
// the document's block table, so neither copies the text: their time does not grow with it.

// The length of the text in Win32 characters.
int winLength(QPlainTextEdit* p)
{
    const QTextDocument* d = p->document();
    // Qt counts one closing block end that is no character of the text, hence the first minus one.
    // For the lines "a" and "bc" Qt counts 5 characters in 2 blocks: 4 + 1 = 5, the length of
    // "a\r\nbc".
    return (d->characterCount() - 1) + (d->blockCount() - 1);
}

int qtToWin(QPlainTextEdit* p, int pos)
{
    const QTextDocument* d = p->document();
    pos = std::clamp(pos, 0, d->characterCount() - 1);
    // The block number is the number of line breaks before the position, and each adds one
    // character in Win32. In "a\nbc" the "b" is at 2 in block 1, so its Win32 index is 3.
    return pos + d->findBlock(pos).blockNumber();
}

// The first Qt position at or after the Win32 index (an index between "\r" and "\n" is the
// start of the next line).
int winToQt(QPlainTextEdit* p, int index)
{
    const QTextDocument* d = p->document();
    if (index <= 0)
        return 0;
    // the last block whose start, as a Win32 index, is at or before the index
    int low = 0;
    int high = d->blockCount() - 1;
    while (low < high) {
        // The middle is rounded up. Rounded down, it would equal low when two blocks are left, and
        // setting low to it would loop without end.
        const int middle = low + (high - low + 1) / 2;
        if (d->findBlockByNumber(middle).position() + middle <= index)
            low = middle;
        else
            high = middle - 1;
    }
    const QTextBlock block = d->findBlockByNumber(low);
    // low is also the number of line breaks before the block, so position plus low is the block's
    // start as a Win32 index.
    const int offset = index - (block.position() + low);
    const int length = block.length() - 1;  // without its line break
    if (offset <= length)
        return block.position() + offset;
    const QTextBlock next = block.next();
    return next.isValid() ? next.position() : block.position() + length;
}

// A read-only or disabled edit is drawn on the window background, like the other disabled
// controls beside it; an editable one on the field colour.
void applyEditColours(WindowRec* r)
{
    if (!r->widget)
        return;
    const QPalette app = QApplication::palette();
    // Starts from the widget's own palette and replaces just the Base colour, so other colours set
    // on the widget stay.
    QPalette p = r->widget->palette();
    const QColor background = app.color(QPalette::Active, QPalette::Window);
    const bool readOnly = r->style & ES_READONLY;
    // The active and inactive groups follow the read-only style; the disabled group takes the
    // window background in either case. Taking the colours from the application's palette lets an
    // edit return to the field colour when ES_READONLY is removed.
    for (auto group : {QPalette::Active, QPalette::Inactive})
        p.setColor(group, QPalette::Base, readOnly ? background : app.color(group, QPalette::Base));
    p.setColor(QPalette::Disabled, QPalette::Base, background);
    r->widget->setPalette(p);
}

// Brings the widget in line with the record's style bits and limit. Handlers that change one of
// these do so first and then call this.
void applyEditStyle(WindowRec* r)
{
    applyEditColours(r);
    if (auto* p = plainEdit(r)) {
        p->setReadOnly(r->style & ES_READONLY);
        // A multi-line edit that can scroll sideways does not wrap. wrappedLines reads the mode
        // set here, so line numbers follow it.
        bool wrap = !(r->style & ES_AUTOHSCROLL) && !(r->style & WS_HSCROLL);
        p->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        p->setVerticalScrollBarPolicy((r->style & WS_VSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        p->setHorizontalScrollBarPolicy((r->style & WS_HSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        p->setFrameShape((r->exStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)) || (r->style & WS_BORDER) ? QFrame::StyledPanel
                                                                                                     : QFrame::NoFrame);
    } else if (auto* l = lineEdit(r)) {
        l->setReadOnly(r->style & ES_READONLY);
        l->setEchoMode((r->style & ES_PASSWORD) ? QLineEdit::Password : QLineEdit::Normal);
        l->setFrame((r->exStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE)) || (r->style & WS_BORDER));
        // The alignment is a number in the two lowest style bits, not a set of flags, so both are
        // compared together.
        UINT align = r->style & 3u;
        l->setAlignment(align == ES_CENTER ? Qt::AlignHCenter : align == ES_RIGHT ? Qt::AlignRight : Qt::AlignLeft);
        // The widget needs a positive maximum; with no limit set, Qt's usual 32767 is used.
        // Lowering the maximum also cuts a longer text already in the widget.
        l->setMaxLength(editState(r)->limit > 0 ? editState(r)->limit : 32767);
    }
}

void editChanged(WindowRec* r)
{
    if (editState(r)->quiet)
        return;
    std::uint64_t serial = r->serial;
    // EN_UPDATE goes first, as in Win32. Its handler may destroy the edit, so the record is
    // checked again before EN_CHANGE.
    notifyParent(r, EN_UPDATE);
    if (liveSerial(r, serial))
        notifyParent(r, EN_CHANGE);
}

// Puts the initial text in before the textChanged signal is connected, so creating the edit sends
// the parent no EN_CHANGE.
QWidget* createEdit(WindowRec* r, QWidget* parent)
{
    r->state = std::make_unique<EditState>();
    std::uint64_t serial = r->serial;
    QWidget* w = nullptr;
    if (multiLine(r)) {
        auto* p = new MultiLineEdit(parent);
        // Tab moves to the next control, as in a dialog, instead of being typed into the text.
        p->setTabChangesFocus(true);
        p->setPlainText(toEditText(r->text, true));
        QObject::connect(p, &QPlainTextEdit::textChanged, [r, serial] {
            if (liveSerial(r, serial))
                editChanged(r);
        });
        w = p;
    } else {
        // No limit is passed because the style, with its maximum length, is applied further down
        // in applyEditStyle.
        auto* l = new QLineEdit(isSecretEdit(r) ? passwordToQ(r->text.c_str(), 0) : toEditText(r->text, false), parent);
        QObject::connect(l, &QLineEdit::textChanged, [r, serial] {
            if (liveSerial(r, serial))
                editChanged(r);
        });
        w = l;
    }
    // From here on the widget alone holds the text. The record's copy of a secret is overwritten
    // before clear, which would leave the characters in memory.
    if (isSecretEdit(r))
        std::fill(r->text.begin(), r->text.end(), L'\0');
    r->text.clear();
    bindWidget(r, w);
    applyEditStyle(r);
    return w;
}

LOGFONTW fontOfWindow(WindowRec* r)
{
    return logfontOf(r->font);
}

// Lines of the text as the control wraps it: (start, length) in Qt positions.
std::vector<std::pair<int, int>> wrappedLines(WindowRec* r)
{
    std::vector<std::pair<int, int>> lines;
    auto* p = plainEdit(r);
    if (!p)
        return {{0, lineEdit(r) ? static_cast<int>(lineEdit(r)->text().size()) : 0}};
    QString t = p->toPlainText();
    bool wrap = p->lineWrapMode() != QPlainTextEdit::NoWrap;
    EditState* s = editState(r);
    // The width to wrap at: that of the rectangle given by EM_SETRECT if there is one, else the
    // viewport without the two margins and not below 0.
    int width = 0;
    if (s->formatRectSet)
        width = s->formatRect.right - s->formatRect.left;
    else
        width = std::max(0, (p->viewport() ? p->viewport()->width() : p->width()) - s->leftMargin - s->rightMargin);
    LOGFONTW lf = fontOfWindow(r);
    TextMeasure& measure = textMeasure();
    int start = 0;
    while (true) {
        int end = static_cast<int>(t.indexOf(QChar('\n'), start));
        int stop = end < 0 ? static_cast<int>(t.size()) : end;
        // Without wrapping, and for an empty paragraph, the paragraph is one line. The inner loop
        // would add no line at all for an empty one.
        if (!wrap || stop == start) {
            lines.emplace_back(start, stop - start);
        } else {
            // With room for 5 equal characters, "ab cdef" is measured up to "ab cd"; "ab cde" is
            // too wide. The last blank ended at 3, so the lines are (0, 3) and (3, 4), and "cdef"
            // stays whole.
            int pos = start;
            while (pos < stop) {
                // the longest run from pos that fits, broken after a blank when possible
                int fit = pos;
                int lastBreak = -1;
                for (int i = pos; i < stop; ++i) {
                    std::wstring piece = fromQ(t.mid(pos, i - pos + 1));
                    bool blank = t[i] == QChar(' ');
                    // A blank is accepted without being measured, so blanks at the end of a line
                    // hang over the edge instead of starting the next one.
                    if (!blank && measure.extent(lf, piece).cx > width)
                        break;
                    fit = i + 1;
                    if (blank)
                        lastBreak = i + 1;
                }
                int next = fit;
                // Goes back to the last blank only if text is left over. When the rest of the
                // paragraph fits, it stays on one line in spite of its blanks.
                if (fit < stop && lastBreak > pos)
                    next = lastBreak;
                // Takes at least one character; otherwise a width too small for any would keep pos
                // where it is and the loop would not end.
                if (next == pos)
                    next = pos + 1;  // one character wider than the line
                lines.emplace_back(pos, next - pos);
                pos = next;
            }
        }
        if (end < 0)
            break;
        start = end + 1;
    }
    return lines;
}

// A multi-line edit is changed quietly, while a single-line one lets its change reach the parent
// as EN_UPDATE and EN_CHANGE. This is the Win32 rule for WM_SETTEXT.
void setEditText(WindowRec* r, const std::wstring& text)
{
    EditState* s = editState(r);
    if (auto* p = plainEdit(r)) {
        s->quiet = true;
        p->setPlainText(toEditText(text, true));
        s->quiet = false;
    } else if (auto* l = lineEdit(r)) {
        QString q = toEditText(text, false);
        if (s->limit > 0 && q.size() > s->limit)
            q.truncate(s->limit);
        l->setText(q);
    }
}

LRESULT editProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowRec* r = rec(h);
    if (!r)
        return 0;
    EditState* s = editState(r);
    QPlainTextEdit* p = plainEdit(r);
    QLineEdit* l = lineEdit(r);
    switch (message) {
    case WM_SETTEXT:
        if (isPasswordLine(r)) {
            wipeShared(l->text());  // the old text is freed by the change
            // The text as it is displayed is a second string, so wiping the first does not reach
            // it.
            wipeShared(l->displayText());
            l->setText(passwordToQ(reinterpret_cast<LPCWSTR>(lParam), s->limit));
        } else
            setEditText(r, wideOf(lParam));
        return TRUE;
    // A password goes straight from the widget's buffer to the caller's; other texts pass through
    // editText, which restores the "\r\n" line breaks.
    case WM_GETTEXT: return isPasswordLine(r) ? copyPasswordText(l, wParam, lParam) : copyText(editText(r), wParam, lParam);
    case WM_GETTEXTLENGTH:
        if (p)
            return winLength(p);
        return static_cast<LRESULT>(l ? l->text().size() : 0);
    case EM_SETSEL: {
        // Both values are signed: a start of -1 drops the selection, and an end of -1 stands for
        // the end of the text. So 0 and -1 select everything.
        int start = static_cast<int>(static_cast<INT_PTR>(wParam));
        int end = static_cast<int>(lParam);
        if (p) {
            QTextCursor c = p->textCursor();
            const int length = p->document()->characterCount() - 1;
            if (start < 0) {
                c.clearSelection();
            } else {
                int qs = std::min(winToQt(p, start), length);
                int qe = end < 0 ? length : std::min(winToQt(p, end), length);
                // The first position is the anchor and the second the caret, so the caret ends up
                // at the end value even if that is the smaller one.
                c.setPosition(qs);
                c.setPosition(qe, QTextCursor::KeepAnchor);
            }
            // Qt brings the caret into view; Win32 leaves that to EM_SCROLLCARET. The view is
            // put back, without drawing the way there and back (a scrolled view is copied on
            // screen each time: an append at the end would pay it twice).
            QWidget* view = p->viewport();
            const bool drawing = view->updatesEnabled();
            view->setUpdatesEnabled(false);
            const int top = p->verticalScrollBar()->value();
            const int left = p->horizontalScrollBar()->value();
            p->setTextCursor(c);
            p->verticalScrollBar()->setValue(top);
            p->horizontalScrollBar()->setValue(left);
            view->setUpdatesEnabled(drawing);
        } else if (l) {
            int length = static_cast<int>(l->text().size());
            if (start < 0) {
                l->deselect();
            } else {
                int qs = std::min(start, length);
                int qe = end < 0 ? length : std::min(end, length);
                // The length may be negative, which QLineEdit allows: from 5 to 2 gives -3 and
                // leaves the caret at 2.
                l->setSelection(qs, qe - qs);
            }
        }
        return 0;
    }
    case EM_GETSEL: {
        int a = 0;
        int b = 0;
        if (p) {
            QTextCursor c = p->textCursor();
            a = qtToWin(p, c.selectionStart());
            b = qtToWin(p, c.selectionEnd());
        } else if (l) {
            // Without a selection QLineEdit gives -1 as its start, so the caret position is
            // reported for both ends.
            a = l->hasSelectedText() ? l->selectionStart() : l->cursorPosition();
            b = l->hasSelectedText() ? l->selectionEnd() : l->cursorPosition();
        }
        if (wParam)
            *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(a);
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(b);
        // The result packs both positions into 16 bits each. For longer texts the caller needs the
        // two pointers, which get the full values.
        return MAKELRESULT(a, b);
    }
    case EM_REPLACESEL: {
        QString text = toEditText(wideOf(lParam), p != nullptr);
        if (p) {
            // A replacement that cannot be undone empties the undo buffer, as in Win32, and
            // keeps no copy of its own there (a protocol appended to line by line would
            // otherwise hold its whole text twice).
            QTextDocument* d = p->document();
            // Remembers whether undo was on at all, so that an edit with undo switched off does
            // not get it switched on here. Switching it off is what drops the old entries.
            const bool forget = wParam == 0 && d->isUndoRedoEnabled();
            if (forget)
                d->setUndoRedoEnabled(false);
            p->insertPlainText(text);
            if (forget)
                d->setUndoRedoEnabled(true);
        } else if (l)
            l->insert(text);
        return 0;
    }
    case EM_SETREADONLY:
        if (wParam)
            r->style |= ES_READONLY;
        else
            r->style &= ~ES_READONLY;
        applyEditStyle(r);
        return TRUE;
    case EM_GETLINECOUNT:
        // without wrapping, a line is a block: counted without going through the text
        if (p && p->lineWrapMode() == QPlainTextEdit::NoWrap)
            return p->document()->blockCount();
        return static_cast<LRESULT>(wrappedLines(r).size());
    // Lines are numbered as wrappedLines finds them. -1 asks for the line with the caret, and a
    // line that does not exist gives -1.
    case EM_LINEINDEX: {
        auto lines = wrappedLines(r);
        int line = static_cast<int>(static_cast<INT_PTR>(wParam));
        if (line < 0) {
            int pos = p ? p->textCursor().position() : 0;
            for (size_t i = 0; i < lines.size(); ++i)
                if (pos >= lines[i].first)
                    line = static_cast<int>(i);
        }
        if (line < 0 || line >= static_cast<int>(lines.size()))
            return -1;
        return p ? qtToWin(p, lines[static_cast<size_t>(line)].first) : 0;
    }
    case EM_LINEFROMCHAR: {
        auto lines = wrappedLines(r);
        int index = static_cast<int>(static_cast<INT_PTR>(wParam));
        int pos = p ? (index < 0 ? p->textCursor().position() : winToQt(p, index)) : 0;
        int line = 0;
        // The starts ascend, so the last one at or before the position wins. A position on a line
        // break belongs to the line before it.
        for (size_t i = 0; i < lines.size(); ++i)
            if (pos >= lines[i].first)
                line = static_cast<int>(i);
        return line;
    }
    case EM_LINELENGTH: {
        auto lines = wrappedLines(r);
        int index = static_cast<int>(static_cast<INT_PTR>(wParam));
        int pos = p ? winToQt(p, std::max(index, 0)) : 0;
        // Searches from the end, so the first hit is the line that holds the position. The length
        // leaves out the line break, but counts the blanks at which a line was wrapped.
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (pos >= it->first)
                return it->second;
        return 0;
    }
    case EM_GETLINE: {
        auto lines = wrappedLines(r);
        size_t line = static_cast<size_t>(wParam);
        if (line >= lines.size() || !lParam)
            return 0;
        QString all = p ? p->toPlainText() : l ? l->text() : QString();
        std::wstring text = fromQ(all.mid(lines[line].first, lines[line].second));
        auto* buffer = reinterpret_cast<wchar_t*>(lParam);
        // The caller puts the buffer's size into its first word, so it has to be read before the
        // copy overwrites it. As in Win32, no closing zero is written; the caller goes by the
        // returned length.
        size_t room = *reinterpret_cast<WORD*>(buffer);
        size_t n = std::min(room, text.size());
        std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), buffer);
        return static_cast<LRESULT>(n);
    }
    case EM_LINESCROLL:
        if (p) {
            // The vertical scroll bar of a QPlainTextEdit counts lines, not pixels, so the number
            // of lines can be added as it is. EM_GETFIRSTVISIBLELINE relies on the same fact.
            p->verticalScrollBar()->setValue(p->verticalScrollBar()->value() + static_cast<int>(lParam));
            p->horizontalScrollBar()->setValue(p->horizontalScrollBar()->value() + static_cast<int>(wParam));
        }
        return TRUE;
    case EM_SCROLLCARET:
        if (p)
            p->ensureCursorVisible();
        return TRUE;
    case EM_GETFIRSTVISIBLELINE: return p ? p->verticalScrollBar()->value() : 0;
    case EM_SETRECT:
    case EM_SETRECTNP:
        if (lParam) {
            // The rectangle is not passed to the widget. It gives the wrap width in wrappedLines
            // and the answer to EM_GETRECT.
            s->formatRect = *reinterpret_cast<const RECT*>(lParam);
            s->formatRectSet = true;
        } else {
            s->formatRectSet = false;
        }
        return 0;
    case EM_GETRECT:
        if (lParam) {
            auto* out = reinterpret_cast<RECT*>(lParam);
            if (s->formatRectSet) {
                *out = s->formatRect;
            } else {
                // Without a rectangle of its own the edit answers with its client area less the
                // left and right margins.
                GetClientRect(h, out);
                out->left += s->leftMargin;
                out->right -= s->rightMargin;
            }
        }
        return 0;
    case EM_SETMARGINS:
        // The two lowest bits of wParam say which margins are meant, so one can be set while the
        // other keeps its value.
        if (wParam & 1)
            s->leftMargin = LOWORD(lParam);
        if (wParam & 2)
            s->rightMargin = HIWORD(lParam);
        return 0;
    case EM_GETMARGINS: return MAKELRESULT(s->leftMargin, s->rightMargin);
    case EM_LIMITTEXT:
        // 0 asks for no limit and is stored as a very large number, so that EM_GETLIMITTEXT still
        // answers with something usable.
        s->limit = wParam ? static_cast<int>(wParam) : 0x7FFFFFFE;
        applyEditStyle(r);
        return 0;
    case EM_GETLIMITTEXT: return s->limit;
    case EM_SETPASSWORDCHAR:
        if (wParam) {
            // The style bit decides whether the text is hidden: applyEditStyle turns it into the
            // echo mode, and isSecretEdit reads it to choose the password path. Hence it is
            // changed before the style is applied.
            r->style |= ES_PASSWORD;
            s->passwordChar = static_cast<wchar_t>(wParam);
        } else {
            r->style &= ~ES_PASSWORD;
        }
        applyEditStyle(r);
        return 0;
    case EM_GETPASSWORDCHAR: return (r->style & ES_PASSWORD) ? s->passwordChar : 0;
    case EM_GETMODIFY: return p ? p->document()->isModified() : l ? l->isModified() : 0;
    case EM_SETMODIFY:
        if (p)
            p->document()->setModified(wParam != 0);
        else if (l)
            l->setModified(wParam != 0);
        return 0;
    case EM_CANUNDO: return p ? p->document()->isUndoAvailable() : l ? l->isUndoAvailable() : 0;
    case EM_UNDO:
        if (p)
            p->undo();
        else if (l)
            l->undo();
        return TRUE;
    case EM_EMPTYUNDOBUFFER:
        if (p)
            p->document()->clearUndoRedoStacks();
        return 0;
    case WM_GETDLGCODE: {
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        auto* msg = reinterpret_cast<const MSG*>(lParam);
        // The dialog passes the key message in lParam, or null when it asks in general. Enter is
        // claimed only by a multi-line edit with ES_WANTRETURN; otherwise it is left for the
        // dialog's default button.
        if (p && msg && msg->wParam == VK_RETURN && (r->style & ES_WANTRETURN))
            code |= DLGC_WANTALLKEYS;
        return code;
    }
    case WM_SETFOCUS: notifyParent(r, EN_SETFOCUS); return 0;
    case WM_KILLFOCUS: notifyParent(r, EN_KILLFOCUS); return 0;
    case WM_STYLECHANGED: applyEditStyle(r); return 0;
    case WM_DESTROY:
        // the text of a password or secret edit does not outlive its window: the widget's text
        // and what it shows (its own copy, which the layout keeps) are wiped where they lie
        if (isSecretEdit(r)) {
            // The wiping changes the text, and the parent should get no EN_CHANGE from a window
            // that is being destroyed.
            s->quiet = true;
            if (l) {
                wipeShared(l->text());
                wipeShared(l->displayText());
            }
            setEditText(r, L"");
            s->quiet = false;
        }
        return 0;
    case WM_SIZE: return 0;
    default: return DefWindowProcW(h, message, wParam, lParam);
    }
}

// ---- combo boxes ---------------------------------------------------------------------------------

struct ComboState : ControlState {
    // Set while a message changes the edit field's text, so that editTextChanged sends no
    // CBN_EDITCHANGE.
    bool quiet = false;
};

QComboBox* combo(WindowRec* r)
{
    return qobject_cast<QComboBox*>(r->widget.data());
}

// In Win32 a combo box's height includes its dropped list. The full rectangle is kept on the
// widget for CB_GETDROPPEDCONTROLRECT, and g is cut to the closed height: 200 becomes 24 if the
// size hint is 24. A smaller height is not raised.
void comboGeometry(WindowRec* r, QRect& g)
{
    if (r->widget) {
        r->widget->setProperty("palvorinFullRect", g);
        r->fullRectOn = r->widget.data();
    }
    int closed = r->widget ? r->widget->sizeHint().height() : 22;
    g.setHeight(std::min(g.height(), closed));
}

QWidget* createCombo(WindowRec* r, QWidget* parent)
{
    r->state = std::make_unique<ComboState>();
    auto* c = new QComboBox(parent);
    // bound at once, so that the accessibility interface is the window layer's from the start
    bindWidget(r, c);
    // The combo type is a number in the two lowest bits. A drop-down list is the one type without
    // an edit field.
    UINT type = r->style & 3u;
    c->setEditable(type == CBS_DROPDOWN || type == CBS_SIMPLE);
    c->setCurrentIndex(-1);
    std::uint64_t serial = r->serial;
    // Qt sends activated when the user picks an item, not when the index is set by code, so
    // CB_SETCURSEL causes no CBN_SELCHANGE.
    QObject::connect(c, QOverload<int>::of(&QComboBox::activated), [r, serial](int) {
        if (liveSerial(r, serial))
            notifyParent(r, CBN_SELCHANGE);
    });
    if (c->isEditable())
        QObject::connect(c, &QComboBox::editTextChanged, [r, serial](const QString&) {
            if (liveSerial(r, serial) && !static_cast<ComboState*>(r->state.get())->quiet)
                notifyParent(r, CBN_EDITCHANGE);
        });
    return c;
}

// Gives the place behind all items that sort before or equal to the text, ignoring case: "b" into
// "a", "B", "c" goes to 2. It expects the items to be in order already.
int insertSorted(QComboBox* c, const QString& text)
{
    int i = 0;
    while (i < c->count() && QString::compare(c->itemText(i), text, Qt::CaseInsensitive) <= 0)
        ++i;
    return i;
}

LRESULT comboProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowRec* r = rec(h);
    if (!r)
        return 0;
    QComboBox* c = combo(r);
    auto* s = static_cast<ComboState*>(r->state.get());
    if (!c)
        return DefWindowProcW(h, message, wParam, lParam);
    switch (message) {
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
        QString text = toQ(wideOf(lParam));
        // CBS_SORT counts for CB_ADDSTRING alone. CB_INSERTSTRING takes the given place, with a
        // negative one meaning the end.
        int index = message == CB_ADDSTRING ? ((r->style & CBS_SORT) ? insertSorted(c, text) : c->count())
                                            : (static_cast<INT_PTR>(wParam) < 0 ? c->count() : static_cast<int>(wParam));
        if (index > c->count())
            return CB_ERR;
        // Qt selects the first item put into an empty combo box, which Win32 does not. The index
        // is therefore saved and set again: -1 stays -1, and a selected item at or behind the new
        // one moves up, so 2 becomes 3 after an insertion at 1.
        int current = c->currentIndex();
        QSignalBlocker block(c);
        s->quiet = true;
        c->insertItem(index, text);
        c->setCurrentIndex(current >= index && current >= 0 ? current + 1 : current);
        s->quiet = false;
        return index;
    }
    case CB_DELETESTRING: {
        int index = static_cast<int>(wParam);
        if (index < 0 || index >= c->count())
            return CB_ERR;
        QSignalBlocker block(c);
        c->removeItem(index);
        return c->count();
    }
    case CB_RESETCONTENT: {
        QSignalBlocker block(c);
        c->clear();
        return CB_OKAY;
    }
    case CB_GETCOUNT: return c->count();
    case CB_GETCURSEL: return c->currentIndex();
    case CB_SETCURSEL: {
        int index = static_cast<int>(static_cast<INT_PTR>(wParam));
        QSignalBlocker block(c);
        // An index out of range clears the selection and still returns CB_ERR. That is also the
        // answer to -1, the usual way to clear it.
        if (index < 0 || index >= c->count()) {
            c->setCurrentIndex(-1);
            return CB_ERR;
        }
        c->setCurrentIndex(index);
        return index;
    }
    case CB_GETLBTEXT: {
        int index = static_cast<int>(wParam);
        if (index < 0 || index >= c->count())
            return CB_ERR;
        std::wstring text = fromQ(c->itemText(index));
        auto* out = reinterpret_cast<wchar_t*>(lParam);
        // There is no size to go by, so the caller must have made room for the length from
        // CB_GETLBTEXTLEN plus the closing zero. With a null buffer just the length is returned.
        if (out) {
            std::copy(text.begin(), text.end(), out);
            out[text.size()] = 0;
        }
        return static_cast<LRESULT>(text.size());
    }
    case CB_GETLBTEXTLEN: {
        int index = static_cast<int>(wParam);
        return index < 0 || index >= c->count() ? CB_ERR : static_cast<LRESULT>(c->itemText(index).size());
    }
    case CB_FINDSTRINGEXACT:
    case CB_FINDSTRING:
    case CB_SELECTSTRING: {
        QString text = toQ(wideOf(lParam));
        int start = static_cast<int>(static_cast<INT_PTR>(wParam));
        int n = c->count();
        for (int k = 1; k <= n; ++k) {
            // The search begins behind the start item and wraps round, so the start item comes
            // last: with 3 items and start 1 the order is 2, 0, 1. A start of -1 begins at item 0.
            // An empty box does not enter the loop, so the division by n is never by 0.
            int i = ((start < 0 ? -1 : start) + k) % n;
            if (i < 0)
                i += n;
            QString item = c->itemText(i);
            bool match = message == CB_FINDSTRINGEXACT ? QString::compare(item, text, Qt::CaseInsensitive) == 0
                                                       : item.startsWith(text, Qt::CaseInsensitive);
            if (match) {
                if (message == CB_SELECTSTRING) {
                    // The selection made by CB_SELECTSTRING is silent, like that of CB_SETCURSEL.
                    QSignalBlocker block(c);
                    c->setCurrentIndex(i);
                }
                return i;
            }
        }
        return CB_ERR;
    }
    case CB_SETITEMDATA:
        if (static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= c->count())
            return CB_ERR;
        // Stored as a 64-bit number, since callers keep pointers here. An item without data reads
        // back as 0.
        c->setItemData(static_cast<int>(wParam), QVariant::fromValue<qlonglong>(lParam));
        return CB_OKAY;
    case CB_GETITEMDATA:
        if (static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= c->count())
            return CB_ERR;
        return static_cast<LRESULT>(c->itemData(static_cast<int>(wParam)).toLongLong());
    case CB_SHOWDROPDOWN:
        if (wParam)
            c->showPopup();
        else
            c->hidePopup();
        return TRUE;
    case CB_GETDROPPEDSTATE: return c->view() && c->view()->isVisible();
    case CB_GETDROPPEDCONTROLRECT: {
        auto* out = reinterpret_cast<RECT*>(lParam);
        if (!out)
            return CB_ERR;
        // The rectangle comes from comboGeometry. Its size is used with the widget's present place
        // on the screen, so the answer stays right after a move.
        QRect full = c->property("palvorinFullRect").isValid() ? c->property("palvorinFullRect").toRect() : c->geometry();
        QPoint origin = c->mapToGlobal(QPoint(0, 0));
        out->left = origin.x();
        out->top = origin.y();
        out->right = origin.x() + full.width();
        out->bottom = origin.y() + full.height();
        return TRUE;
    }
    case CB_LIMITTEXT:
        if (c->lineEdit())
            c->lineEdit()->setMaxLength(wParam ? static_cast<int>(wParam) : 32767);
        return TRUE;
    case WM_SETTEXT:
        if (c->isEditable()) {
            // Signals stay on here, so the widget's own parts follow the change, and the flag
            // alone holds back the notification.
            s->quiet = true;
            c->setEditText(toQ(wideOf(lParam)));
            s->quiet = false;
            return TRUE;
        }
        return CB_ERR;
    case WM_GETTEXT: return copyText(fromQ(c->currentText()), wParam, lParam);
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(c->currentText().size());
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS: notifyParent(r, CBN_SETFOCUS); return 0;
    case WM_KILLFOCUS: notifyParent(r, CBN_KILLFOCUS); return 0;
    default: return DefWindowProcW(h, message, wParam, lParam);
    }
}

// ---- list boxes ------------------------------------------------------------------------------------

struct ListState : ControlState {
    // Set through the Quiet guard in listProc while a message changes items or selection, so that
    // only the user's selections reach the parent.
    bool quiet = false;
    int hExtent = 0;
};

QListWidget* listWidget(WindowRec* r)
{
    return qobject_cast<QListWidget*>(r->widget.data());
}

// The two multiple-selection styles are treated alike by the messages; they differ just in the Qt
// selection mode chosen in createList.
bool multiSel(WindowRec* r)
{
    return r->style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL);
}

QWidget* createList(WindowRec* r, QWidget* parent)
{
    auto* state = new ListState;
    r->state.reset(state);
    auto* l = new QListWidget(parent);
    if (r->style & LBS_NOSEL)
        l->setSelectionMode(QAbstractItemView::NoSelection);
    else if (r->style & LBS_MULTIPLESEL)
        l->setSelectionMode(QAbstractItemView::MultiSelection);
    else if (r->style & LBS_EXTENDEDSEL)
        l->setSelectionMode(QAbstractItemView::ExtendedSelection);
    else
        l->setSelectionMode(QAbstractItemView::SingleSelection);
    l->setVerticalScrollBarPolicy((r->style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    l->setHorizontalScrollBarPolicy((r->style & WS_HSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    l->setFrameShape((r->exStyle & WS_EX_CLIENTEDGE) || (r->style & WS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
    std::uint64_t serial = r->serial;
    // Qt signals changes made by code as well as by the user, hence the test of the quiet flag.
    // LBS_NOTIFY is read at the time of the signal, so a later style change counts.
    QObject::connect(l, &QListWidget::itemSelectionChanged, [r, serial] {
        if (liveSerial(r, serial) && !static_cast<ListState*>(r->state.get())->quiet && (r->style & LBS_NOTIFY))
            notifyParent(r, LBN_SELCHANGE);
    });
    QObject::connect(l, &QListWidget::itemDoubleClicked, [r, serial](QListWidgetItem*) {
        if (liveSerial(r, serial) && (r->style & LBS_NOTIFY))
            notifyParent(r, LBN_DBLCLK);
    });
    bindWidget(r, l);
    return l;
}

LRESULT listProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowRec* r = rec(h);
    if (!r)
        return 0;
    QListWidget* l = listWidget(r);
    auto* s = static_cast<ListState*>(r->state.get());
    if (!l)
        return DefWindowProcW(h, message, wParam, lParam);
    // Raises the quiet flag for one block and puts back its former value on every way out,
    // including early returns. Restoring instead of clearing lets guards be nested.
    struct Quiet {
        ListState* s;
        bool was;
        explicit Quiet(ListState* st) : s(st), was(st->quiet) { s->quiet = true; }
        ~Quiet() { s->quiet = was; }
    };
    int count = l->count();
    int index = static_cast<int>(static_cast<INT_PTR>(wParam));
    switch (message) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
        Quiet q(s);
        QString text = toQ(wideOf(lParam));
        int at = count;
        // A negative place for LB_INSERTSTRING means the end, even in a sorted list. Only
        // LB_ADDSTRING follows LBS_SORT, and puts the text behind equal ones.
        if (message == LB_INSERTSTRING && index >= 0) {
            if (index > count)
                return LB_ERR;
            at = index;
        } else if (message == LB_ADDSTRING && (r->style & LBS_SORT)) {
            at = 0;
            while (at < count && QString::compare(l->item(at)->text(), text, Qt::CaseInsensitive) <= 0)
                ++at;
        }
        l->insertItem(at, text);
        return at;
    }
    case LB_DELETESTRING: {
        if (index < 0 || index >= count)
            return LB_ERR;
        Quiet q(s);
        // takeItem removes the item from the list and hands it over, so it must be deleted here.
        delete l->takeItem(index);
        return l->count();
    }
    case LB_RESETCONTENT: {
        Quiet q(s);
        l->clear();
        return 0;
    }
    case LB_GETCOUNT: return count;
    case LB_GETCURSEL:
        // With multiple selection the answer is the row with the focus. With single selection the
        // selected item is looked for, because Qt can have a current row that is not selected.
        if (multiSel(r))
            return l->currentRow();
        for (int i = 0; i < count; ++i)
            if (l->item(i)->isSelected())
                return i;
        return LB_ERR;
    case LB_SETCURSEL: {
        if (multiSel(r))
            return LB_ERR;
        Quiet q(s);
        l->clearSelection();
        // As with the combo box, -1 or another index out of range clears the selection and returns
        // LB_ERR. The current row is reset without touching the selection, which is empty by then.
        if (index < 0 || index >= count) {
            l->setCurrentRow(-1, QItemSelectionModel::NoUpdate);
            return LB_ERR;
        }
        l->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
        l->scrollToItem(l->item(index));
        return index;
    }
    case LB_SETSEL: {
        if (!multiSel(r))
            return LB_ERR;
        Quiet q(s);
        // This message has its parameters the other way round: wParam is the new state and lParam
        // the item, where -1 means all items.
        int which = static_cast<int>(lParam);
        if (which == -1) {
            for (int i = 0; i < count; ++i)
                l->item(i)->setSelected(wParam != 0);
            return 0;
        }
        if (which < 0 || which >= count)
            return LB_ERR;
        l->item(which)->setSelected(wParam != 0);
        return 0;
    }
    case LB_GETSEL:
        if (index < 0 || index >= count)
            return LB_ERR;
        return l->item(index)->isSelected() ? 1 : 0;
    case LB_GETSELCOUNT: {
        if (!multiSel(r))
            return LB_ERR;
        int n = 0;
        for (int i = 0; i < count; ++i)
            n += l->item(i)->isSelected() ? 1 : 0;
        return n;
    }
    case LB_GETSELITEMS: {
        if (!multiSel(r))
            return LB_ERR;
        auto* out = reinterpret_cast<int*>(lParam);
        int n = 0;
        // Here wParam is not an item but the number of entries the caller's array can hold; the
        // copying stops when it is full.
        for (int i = 0; i < count && n < index; ++i)
            if (l->item(i)->isSelected())
                out[n++] = i;
        return n;
    }
    case LB_GETTEXT: {
        if (index < 0 || index >= count)
            return LB_ERR;
        std::wstring text = fromQ(l->item(index)->text());
        auto* out = reinterpret_cast<wchar_t*>(lParam);
        if (out) {
            std::copy(text.begin(), text.end(), out);
            out[text.size()] = 0;
        }
        return static_cast<LRESULT>(text.size());
    }
    case LB_GETTEXTLEN: return index < 0 || index >= count ? LB_ERR : static_cast<LRESULT>(l->item(index)->text().size());
    case LB_FINDSTRINGEXACT:
    case LB_FINDSTRING:
    case LB_SELECTSTRING: {
        QString text = toQ(wideOf(lParam));
        for (int k = 1; k <= count; ++k) {
            // The same circular search as in the combo box: it starts behind the given item, looks
            // at that item last, and begins at 0 for -1.
            int i = ((index < 0 ? -1 : index) + k) % count;
            if (i < 0)
                i += count;
            QString item = l->item(i)->text();
            bool match = message == LB_FINDSTRINGEXACT ? QString::compare(item, text, Qt::CaseInsensitive) == 0
                                                       : item.startsWith(text, Qt::CaseInsensitive);
            if (match) {
                // Goes through the LB_SETCURSEL case, so the item is selected quietly and scrolled
                // into view. In a multiple-selection list that case refuses, and the index is
                // still returned.
                if (message == LB_SELECTSTRING)
                    listProc(h, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
                return i;
            }
        }
        return LB_ERR;
    }
    case LB_SETITEMDATA:
        if (index < 0 || index >= count)
            return LB_ERR;
        l->item(index)->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(lParam));
        return 0;
    case LB_GETITEMDATA:
        if (index < 0 || index >= count)
            return LB_ERR;
        return static_cast<LRESULT>(l->item(index)->data(Qt::UserRole).toLongLong());
    case LB_SETHORIZONTALEXTENT: s->hExtent = static_cast<int>(wParam); return 0;
    case LB_GETHORIZONTALEXTENT: return s->hExtent;
    case LB_GETTOPINDEX: {
        // Takes the item under a point just inside the upper left corner of the view. If there is
        // none, as in an empty list, the answer is 0.
        QListWidgetItem* top = l->itemAt(2, 2);
        return top ? l->row(top) : 0;
    }
    case LB_SETTOPINDEX:
        if (index < 0 || index >= count)
            return LB_ERR;
        l->scrollToItem(l->item(index), QAbstractItemView::PositionAtTop);
        return 0;
    case LB_GETITEMHEIGHT: return count > 0 ? l->sizeHintForRow(0) : l->fontMetrics().height();
    case LB_GETITEMRECT: {
        if (index < 0 || index >= count || !lParam)
            return LB_ERR;
        // Qt gives the rectangle relative to the viewport; adding the viewport's place makes it
        // relative to the control with its frame.
        QRect v = l->visualItemRect(l->item(index)).translated(l->viewport()->pos());
        auto* out = reinterpret_cast<RECT*>(lParam);
        out->left = v.left();
        out->top = v.top();
        // A RECT ends one past its last pixel, while QRect::right() is the last pixel itself, so
        // the edge is computed from the width.
        out->right = v.left() + v.width();
        out->bottom = v.top() + v.height();
        return 0;
    }
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
        if (r->style & LBS_NOTIFY)
            notifyParent(r, LBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        if (r->style & LBS_NOTIFY)
            notifyParent(r, LBN_KILLFOCUS);
        return 0;
    default: return DefWindowProcW(h, message, wParam, lParam);
    }
}

// ---- progress bar ---------------------------------------------------------------------------------

QWidget* createProgress(WindowRec* r, QWidget* parent)
{
    auto* p = new QProgressBar(parent);
    p->setRange(0, 100);
    // A fresh QProgressBar counts as not started and holds -1. Setting 0 gives PBM_GETPOS and the
    // first step a proper start.
    p->setValue(0);
    p->setTextVisible(false);
    bindWidget(r, p);
    p->setFocusPolicy(Qt::NoFocus);
    return p;
}

LRESULT progressProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    // This control has no state object. Position and range live in the widget and the step in a
    // property of it, so without the widget just the default handling is left.
    WindowRec* r = rec(h);
    auto* p = r ? qobject_cast<QProgressBar*>(r->widget.data()) : nullptr;
    if (!p)
        return DefWindowProcW(h, message, wParam, lParam);
    int old = p->value();
    switch (message) {
    case PBM_SETRANGE: {
        // The previous range is packed into 16 bits each for both range messages, so larger bounds
        // set by PBM_SETRANGE32 are cut in the answer.
        LRESULT previous = MAKELRESULT(p->minimum(), p->maximum());
        p->setRange(LOWORD(lParam), HIWORD(lParam));
        return previous;
    }
    case PBM_SETRANGE32: {
        LRESULT previous = MAKELRESULT(p->minimum(), p->maximum());
        p->setRange(static_cast<int>(wParam), static_cast<int>(lParam));
        return previous;
    }
    // Clamped because QProgressBar ignores a value outside its range, where Win32 moves to the
    // nearest end. The answer is the position before the change.
    case PBM_SETPOS: p->setValue(std::clamp(static_cast<int>(wParam), p->minimum(), p->maximum())); return old;
    // wParam is read as a signed number, so the bar can also go back.
    case PBM_DELTAPOS: p->setValue(std::clamp(old + static_cast<int>(wParam), p->minimum(), p->maximum())); return old;
    case PBM_SETSTEP: {
        // 10 is the step until one is set; PBM_STEPIT falls back to the same number, so the two
        // must be changed together.
        int previous = p->property("palvorinStep").isValid() ? p->property("palvorinStep").toInt() : 10;
        p->setProperty("palvorinStep", static_cast<int>(wParam));
        return previous;
    }
    case PBM_STEPIT: {
        int step = p->property("palvorinStep").isValid() ? p->property("palvorinStep").toInt() : 10;
        int next = old + step;
        // A step past the end starts over with what is left: from 95 with step 10 in 0 to 100, 105
        // becomes 5. Landing exactly on the maximum stays there, so a full bar can be seen.
        if (next > p->maximum())
            next = p->minimum() + (next - p->maximum());
        p->setValue(next);
        return old;
    }
    case PBM_GETPOS: return old;
    default: return DefWindowProcW(h, message, wParam, lParam);
    }
}

} // namespace

// Ties each window class name to its kind, the procedure that answers its messages and the
// function that makes its widget. The combo box alone adds a geometry function, because its window
// rectangle is not the one its widget may take.
void registerStandardControls()
{
    registerControlClass(L"BUTTON", {Kind::Button, buttonProc, createButton});
    registerControlClass(L"STATIC", {Kind::Static, staticProc, createStatic});
    registerControlClass(L"EDIT", {Kind::Edit, editProc, createEdit});
    registerControlClass(L"COMBOBOX", {Kind::ComboBox, comboProc, createCombo, comboGeometry});
    registerControlClass(L"LISTBOX", {Kind::ListBox, listProc, createList});
    registerControlClass(L"MSCTLS_PROGRESS32", {Kind::Progress, progressProc, createProgress});
}

} // namespace platform::gui::detail
