// Driving a running program from outside as a user does: real input (keys and mouse clicks
// through xdotool, a click at the place the accessibility bus reports for the control), and the
// accessibility bus (AT-SPI, libatspi) to find controls by role and text and to read their
// state, texts and list cells. Qt's bridge shows every widget with its role and text; the driver
// never reaches into the program. An accessible action (doAction) bypasses the program's input
// path: it is for a flow about that action only.
//
// One Driver per test process, used from one thread. The environment (DISPLAY, the session
// bus address) must be set before the first Driver is made (see E2eEnvironment.h).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

typedef struct _AtspiAccessible AtspiAccessible;

namespace e2e {

// One accessible object (a reference of its own).
class Node {
public:
    Node() = default;
    explicit Node(AtspiAccessible* adopted) : p_(adopted) {}
    Node(const Node& other);
    Node& operator=(const Node& other);
    Node(Node&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    Node& operator=(Node&& other) noexcept;
    ~Node();

    explicit operator bool() const { return p_ != nullptr; }
    AtspiAccessible* get() const { return p_; }

    std::string name() const;
    std::string description() const;
    std::string role() const;  // libatspi's role name: "push button", "label", "page tab" …
    std::vector<Node> children() const;
    Node parent() const;
    // The text the object shows: its Text interface's whole text (an editable field's even when
    // empty), else its name.
    std::string text() const;
    bool showing() const;
    bool enabled() const;
    bool selected() const;
    bool checked() const;
    bool focused() const;
    bool expanded() const;  // a drop-down list open
    // The states "editable" and "read-only" (a field that shows its text but takes no input).
    bool editable() const;
    bool readOnly() const;
    // Screen rectangle (x, y, width, height); zeros when it has none.
    struct Rect { int x = 0, y = 0, width = 0, height = 0; };
    Rect extents() const;
    // Table interface: rows, columns and one cell's text ("" outside).
    int rows() const;
    int columns() const;
    std::string cell(int row, int column) const;
    Node cellAt(int row, int column) const;
    // Column header text of a table ("" when none).
    std::string columnHeader(int column) const;

    // The action of this name (compared without case: "Toggle", "Press", "SetFocus" …), as an
    // assistive technology does it; false when the object has no such action. Only for a flow
    // about that action: it does not go the way a key or a click goes.
    bool doAction(const std::string& action) const;
    // The names of its actions.
    std::vector<std::string> actions() const;

    // A description for failure messages: role "name".
    std::string describe() const;

private:
    AtspiAccessible* p_ = nullptr;
};

// What to look for: a role (empty: any), a name (exact, or contained when `contains`),
// only showing objects by default.
struct Query {
    std::string role;
    std::string name;
    bool contains = false;
    bool showingOnly = true;
    std::function<bool(const Node&)> extra;

    bool matches(const Node& node) const;
};
Query byRole(std::string role);
Query byName(std::string role, std::string name);
Query containing(std::string role, std::string text);
// A list view in report mode: Qt shows it as "tree" (or "table", "tree table").
Query listView();

class Driver {
public:
    Driver();
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // Waits until a program with this process id shows on the accessibility bus; false when
    // it does not within the time.
    bool attach(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(20));
    const Node& application() const { return app_; }
    pid_t pid() const { return pid_; }
    // The D-Bus name of the program on the accessibility bus (for the latency probe).
    std::string busName() const;

    // The program's top-level windows (frames, dialogs, message boxes) that show.
    std::vector<Node> windows() const;

    // Depth-first search below root (the application when empty).
    std::optional<Node> find(const Query& query, const Node& root = Node()) const;
    std::vector<Node> findAll(const Query& query, const Node& root = Node()) const;
    // Polls (every 40 ms) until found or the limit passes.
    std::optional<Node> waitFor(const Query& query, std::chrono::milliseconds limit = std::chrono::seconds(10),
                                const Node& root = Node()) const;
    // Polls until the condition holds or the limit passes.
    static bool waitUntil(const std::function<bool()>& condition,
                          std::chrono::milliseconds limit = std::chrono::seconds(10));

    // A top-level window (dialog or message box) showing a text that contains `text`, in any
    // of its objects' names or texts; waits up to the limit.
    std::optional<Node> waitForWindowWithText(const std::string& text,
                                              std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // Every name and text shown below root, in tree order, empty ones left out.
    std::vector<std::string> textsBelow(const Node& root) const;
    // The tree below root (the application when empty), one object a line: role "name"
    // [text] {states}, for failure messages.
    std::string dump(const Node& root = Node(), int maxDepth = 30) const;
    // Clicks the object's middle with the mouse (xdotool, at the place the bus reports), `count`
    // times in quick succession; false when it has no place on the screen.
    bool click(const Node& node, int count = 1) const;
    // Clicks the push button named `button` below root once it shows enabled (waits up to the
    // limit); false when there is none.
    bool clickButton(const Node& root, const std::string& button,
                     std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
    // Keys through xdotool to the focused window ("Return", "Tab", "ctrl+Tab" …).
    bool key(const std::string& keys) const;
    // Closes a top-level window of the program as a window manager's close box does: the
    // WM_DELETE_WINDOW message of the window's WM_PROTOCOLS, sent to the X window of the program
    // that carries the window's title (the display has no window manager of its own). False when
    // no window of the program with that title takes the message.
    bool closeWindow(const Node& window) const;
    // Types into an editable text as a user does: a click into the field, select all, erase, the
    // text; checked by reading its length back.
    bool typeKeys(const Node& edit, const std::string& text) const;

    // Chooses the entry `item` of a drop-down list (combo box) as a user does: a click opens it,
    // a click on the entry chooses it. True when the entry was clicked and the list has closed.
    bool choose(const Node& combo, const std::string& item) const;

    // Qt's own file dialog (the next one to show, up to the limit), with its file-name field;
    // nothing when none showed. The limit is generous: the first dialog of a fresh start reads
    // its folder and icon theme, under the sanitizers and a loaded machine for many seconds; a
    // dialog that shows returns at once.
    struct FileDialog {
        Node window;
        Node fileName;
    };
    std::optional<FileDialog> waitForFileDialog(std::chrono::milliseconds limit = std::chrono::seconds(45)) const;
    // Answers it as a user does: the path typed into its file-name field, then Return. False when
    // no such dialog showed or it did not close.
    bool answerFileDialog(const std::string& path,
                          std::chrono::milliseconds limit = std::chrono::seconds(45)) const;

private:
    Node app_;
    pid_t pid_ = 0;
};

} // namespace e2e
