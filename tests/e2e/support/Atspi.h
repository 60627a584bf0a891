// Driving a running program from outside through the accessibility bus (AT-SPI, libatspi):
// find controls by role and text, press them, read and type texts, read list cells, answer
// message boxes and Qt's own file dialog. Qt's bridge shows every widget with its role and
// text; the driver never reaches into the program.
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

    // The first action (a button's "Press", a tab's "Press"); false when it has none.
    bool press() const;
    // The action of this name (compared without case: "Toggle", "Press", "SetFocus" …), as an
    // assistive technology does it; false when the object has no such action.
    bool doAction(const std::string& action) const;
    // The names of its actions.
    std::vector<std::string> actions() const;
    // Replaces the whole text of an editable text; false when it is not editable that way.
    bool setText(const std::string& text) const;
    bool grabFocus() const;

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
    // Presses the push button named `button` below root (waits up to 5 s for it); false when
    // there is none.
    bool pressButton(const Node& root, const std::string& button) const;

    // Types into an editable text: through the Text interface, checked by reading the length
    // back; when that does not take, by xdotool (focus by click, then key input).
    bool type(const Node& edit, const std::string& text) const;
    // The same by key input only (xdotool): a click into the field, select all, erase, the text.
    bool typeKeys(const Node& edit, const std::string& text) const;
    // Key input through xdotool on the focused window ("Return", "Tab" …).
    bool key(const std::string& keys) const;
    // Clicks the object's middle with xdotool (for objects without an action).
    bool click(const Node& node) const;

    // Chooses the entry `item` of a drop-down list (combo box) as a user does: opens it, then
    // clicks the entry; key input as fallback. True when the combo box then shows the entry.
    bool choose(const Node& combo, const std::string& item) const;

    // Answers Qt's own file dialog (the next one to show, up to the limit): the path into its
    // file-name field, then its accept button. False when no such dialog showed.
    bool answerFileDialog(const std::string& path,
                          std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    Node app_;
    pid_t pid_ = 0;
};

} // namespace e2e
