/*
 * Finds, reads and operates the windows of another program through the accessibility bus, with
 * xdotool for mouse and keys and Xlib for closing windows and mapping keys. A Node holds a
 * reference to one accessible object and gives an empty or false answer when it has none. A Query
 * says which node is wanted, and Driver walks the tree below a given root, or below the attached
 * application, to find it. Since the other program reacts in its own time, most steps poll through
 * waitUntil. Call attach first: it sets the application that rootless searches start from and the
 * process id that closeWindow compares.
 */
#include "support/Atspi.h"

#include "support/RunProgram.h"

#include <atspi/atspi.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <thread>

namespace e2e {

namespace {

// libatspi reports failures through GError; the driver treats a failed query as "nothing".
struct Error {
    GError* e = nullptr;
    ~Error() { if (e) g_error_free(e); }
    // Lets &err pass the GError** that libatspi expects. GLib wants the pointer behind it to be
    // null on entry, so a call made after a possible failure gets an Error of its own, like e2 in
    // children().
    GError** operator&() { return &e; }
    explicit operator bool() const { return e != nullptr; }
};

// Takes ownership of a string allocated by GLib: copies it, frees it, and turns null into an empty
// string.
std::string takeString(gchar* s)
{
    std::string out = s ? s : "";
    g_free(s);
    return out;
}

bool hasState(AtspiAccessible* p, AtspiStateType state)
{
    if (!p)
        return false;
    // The set is fetched anew for each question, so a polling caller sees changes, and the
    // reference that comes with it is released below.
    AtspiStateSet* set = atspi_accessible_get_state_set(p);
    if (!set)
        return false;
    const bool on = atspi_state_set_contains(set, state);
    g_object_unref(set);
    return on;
}

} // namespace

// Each copy takes a reference of its own, because each destructor gives one back.
Node::Node(const Node& other) : p_(other.p_)
{
    if (p_)
        g_object_ref(p_);
}

Node& Node::operator=(const Node& other)
{
    if (this != &other) {
        // The new object is referenced before the old one is released. If both nodes hold the same
        // object, its count can't fall to zero in between.
        if (other.p_)
            g_object_ref(other.p_);
        if (p_)
            g_object_unref(p_);
        p_ = other.p_;
    }
    return *this;
}

Node& Node::operator=(Node&& other) noexcept
{
    if (this != &other) {
        if (p_)
            g_object_unref(p_);
        // The reference changes hands without touching the count. The source must be emptied, or
        // its destructor would release the same reference again.
        p_ = other.p_;
        other.p_ = nullptr;
    }
    return *this;
}

Node::~Node()
{
    if (p_)
        g_object_unref(p_);
}

std::string Node::name() const
{
    if (!p_)
        return {};
    Error err;
    return takeString(atspi_accessible_get_name(p_, &err));
}

std::string Node::description() const
{
    if (!p_)
        return {};
    Error err;
    return takeString(atspi_accessible_get_description(p_, &err));
}

std::string Node::role() const
{
    if (!p_)
        return {};
    Error err;
    return takeString(atspi_accessible_get_role_name(p_, &err));
}

// A child that can't be fetched, for instance because it has just gone, is left out. A position in
// the result can therefore be lower than the child's index on the bus.
std::vector<Node> Node::children() const
{
    std::vector<Node> out;
    if (!p_)
        return out;
    Error err;
    const gint n = atspi_accessible_get_child_count(p_, &err);
    for (gint i = 0; i < n; ++i) {
        Error e2;
        if (AtspiAccessible* c = atspi_accessible_get_child_at_index(p_, i, &e2))
            out.emplace_back(c);
    }
    return out;
}

Node Node::parent() const
{
    if (!p_)
        return {};
    Error err;
    return Node(atspi_accessible_get_parent(p_, &err));
}

// Asks the Text interface first and falls back to the name, so a button or label without that
// interface still gives its caption. The offsets count characters, not bytes, so 0 to n covers
// everything.
std::string Node::text() const
{
    if (!p_)
        return {};
    if (AtspiText* t = atspi_accessible_get_text_iface(p_)) {
        Error err;
        const gint n = atspi_text_get_character_count(t, &err);
        std::string out;
        if (!err && n > 0) {
            Error e2;
            out = takeString(atspi_text_get_text(t, 0, n, &e2));
        }
        g_object_unref(t);
        // An empty field is empty, not its name (which is its label's text).
        if (!out.empty() || (!err && hasState(p_, ATSPI_STATE_EDITABLE)))
            return out;
    }
    return name();
}

bool Node::showing() const { return hasState(p_, ATSPI_STATE_SHOWING); }
bool Node::enabled() const { return hasState(p_, ATSPI_STATE_ENABLED); }
bool Node::selected() const { return hasState(p_, ATSPI_STATE_SELECTED); }
bool Node::checked() const { return hasState(p_, ATSPI_STATE_CHECKED); }
bool Node::focused() const { return hasState(p_, ATSPI_STATE_FOCUSED); }
bool Node::expanded() const { return hasState(p_, ATSPI_STATE_EXPANDED); }
bool Node::editable() const { return hasState(p_, ATSPI_STATE_EDITABLE); }
bool Node::readOnly() const { return hasState(p_, ATSPI_STATE_READ_ONLY); }

// The rectangle is in screen coordinates, which is what click() needs to place the mouse.
Node::Rect Node::extents() const
{
    Rect r;
    if (!p_)
        return r;
    if (AtspiComponent* c = atspi_accessible_get_component_iface(p_)) {
        Error err;
        if (AtspiRect* e = atspi_component_get_extents(c, ATSPI_COORD_TYPE_SCREEN, &err)) {
            r = {e->x, e->y, e->width, e->height};
            g_free(e);
        }
        g_object_unref(c);
    }
    return r;
}

int Node::rows() const
{
    int n = 0;
    // The interface comes with a reference that must be released. An empty node or one without a
    // table counts as 0 rows.
    if (AtspiTable* t = p_ ? atspi_accessible_get_table_iface(p_) : nullptr) {
        Error err;
        n = atspi_table_get_n_rows(t, &err);
        g_object_unref(t);
    }
    return n;
}

int Node::columns() const
{
    int n = 0;
    if (AtspiTable* t = p_ ? atspi_accessible_get_table_iface(p_) : nullptr) {
        Error err;
        n = atspi_table_get_n_columns(t, &err);
        g_object_unref(t);
    }
    return n;
}

std::string Node::cell(int row, int column) const
{
    std::string out;
    if (AtspiTable* t = p_ ? atspi_accessible_get_table_iface(p_) : nullptr) {
        Error err;
        // The temporary Node takes over the returned reference and releases it once the text has
        // been read.
        if (AtspiAccessible* c = atspi_table_get_accessible_at(t, row, column, &err))
            out = Node(c).text();
        g_object_unref(t);
    }
    return out;
}

// Unlike cell(), this gives the node itself, so the caller can click it or ask for its state.
// Without a table or a cell it is an empty node.
Node Node::cellAt(int row, int column) const
{
    Node out;
    if (AtspiTable* t = p_ ? atspi_accessible_get_table_iface(p_) : nullptr) {
        Error err;
        out = Node(atspi_table_get_accessible_at(t, row, column, &err));
        g_object_unref(t);
    }
    return out;
}

std::string Node::columnHeader(int column) const
{
    std::string out;
    if (AtspiTable* t = p_ ? atspi_accessible_get_table_iface(p_) : nullptr) {
        Error err;
        if (AtspiAccessible* c = atspi_table_get_column_header(t, column, &err))
            out = Node(c).text();
        g_object_unref(t);
    }
    return out;
}

std::vector<std::string> Node::actions() const
{
    std::vector<std::string> names;
    if (!p_)
        return names;
    AtspiAction* a = atspi_accessible_get_action_iface(p_);
    if (!a)
        return names;
    Error err;
    const gint n = atspi_action_get_n_actions(a, &err);
    for (gint i = 0; i < n && !err; ++i) {
        gchar* name = atspi_action_get_action_name(a, i, &err);
        // An action without a name still takes a place, because doAction uses the position in this
        // list as the action's index.
        names.push_back(name ? name : "");
        g_free(name);
    }
    g_object_unref(a);
    return names;
}

bool Node::doAction(const std::string& action) const
{
    const std::vector<std::string> names = actions();
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Names are compared without regard to ASCII case, so "press" finds "Press". The first
        // match is the one that runs.
        if (g_ascii_strcasecmp(names[i].c_str(), action.c_str()) != 0)
            continue;
        AtspiAction* a = atspi_accessible_get_action_iface(p_);
        if (!a)
            return false;
        Error err;
        // It counts as done only if the call returned true and left no error behind.
        const bool ok = atspi_action_do_action(a, static_cast<gint>(i), &err) && !err;
        g_object_unref(a);
        return ok;
    }
    return false;
}

std::string Node::describe() const
{
    return p_ ? role() + " \"" + name() + "\"" : std::string("(none)");
}

// An empty role, an empty name or an unset extra accepts any node. The tests stop at the first
// that fails, which spares further questions to the program.
bool Query::matches(const Node& node) const
{
    if (!role.empty() && node.role() != role)
        return false;
    if (!name.empty()) {
        const std::string n = node.name();
        // Without contains the whole name must be equal, so "Save" does not match "Save as". With
        // contains it does, and the node's text gets a second chance when the name lacks the
        // words.
        if (contains ? n.find(name) == std::string::npos : n != name) {
            if (!contains)
                return false;
            // A multi-line text carries its content in the Text interface, not in its name.
            if (node.text().find(name) == std::string::npos)
                return false;
        }
    }
    if (showingOnly && !node.showing())
        return false;
    return !extra || extra(node);
}

// The two flags are contains and showingOnly, in that order. All three makers accept showing nodes
// only; containing() alone matches part of a name or text.
Query byRole(std::string role) { return Query{std::move(role), {}, false, true, {}}; }
Query byName(std::string role, std::string name) { return Query{std::move(role), std::move(name), false, true, {}}; }
Query containing(std::string role, std::string text) { return Query{std::move(role), std::move(text), true, true, {}}; }

// The role stays empty because a list can appear under any of these three role names; the extra
// test then narrows it down.
Query listView()
{
    Query q;
    q.extra = [](const Node& n) {
        const std::string r = n.role();
        return r == "tree" || r == "table" || r == "tree table";
    };
    return q;
}

Driver::Driver()
{
    // Has to run before any other libatspi call, so a Driver must exist before nodes are asked
    // for.
    atspi_init();
}

Driver::~Driver() = default;

bool Driver::attach(pid_t pid, std::chrono::milliseconds limit)
{
    pid_ = pid;
    // A program appears on the bus only some time after its start, so the desktop's children, one
    // per application, are read again on each try. An application that fails to give its process
    // id is passed over.
    return waitUntil([&] {
        Node desktop(atspi_get_desktop(0));
        for (Node& a : desktop.children()) {
            Error err;
            if (static_cast<pid_t>(atspi_accessible_get_process_id(a.get(), &err)) == pid && !err) {
                // Every query asks the program: nothing stale from a cache.
                atspi_accessible_set_cache_mask(a.get(), ATSPI_CACHE_NONE);
                app_ = a;
                return true;
            }
        }
        return false;
    }, limit);
}

std::string Driver::busName() const
{
    if (!app_)
        return {};
    // An AtspiAccessible begins with its AtspiObject, so the pointer can be read as one. The bus
    // name belongs to the library and is returned as a copy.
    const auto* object = reinterpret_cast<const AtspiObject*>(app_.get());
    return object->app && object->app->bus_name ? object->app->bus_name : "";
}

std::vector<Node> Driver::windows() const
{
    std::vector<Node> out;
    for (Node& w : app_.children())
        if (w.showing())
            out.push_back(w);
    return out;
}

namespace {

// Visits each node before its children; the root itself is not visited. The depth limit ends the
// descent should a tree lead back into itself.
void walk(const Node& node, const std::function<bool(const Node&)>& visit, int depth = 0)
{
    if (depth > 60)
        return;
    for (const Node& c : node.children()) {
        if (!visit(c))
            return;
        walk(c, visit, depth + 1);
    }
}

} // namespace

std::optional<Node> Driver::find(const Query& query, const Node& root) const
{
    std::optional<Node> found;
    // Not showing parts (other pages of a sheet) are skipped whole when only showing ones count.
    std::function<bool(const Node&, int)> search = [&](const Node& node, int depth) {
        for (const Node& c : node.children()) {
            // A node is tested before its descendants, so an outer match wins over one inside it.
            // The root itself is never tested.
            if (query.matches(c)) {
                found = c;
                return false;
            }
            if (query.showingOnly && !c.showing())
                continue;
            if (depth < 60 && !search(c, depth + 1))
                return false;
        }
        return true;
    };
    // False from any level passes up through all the others and ends the search. An empty root
    // stands for the whole application.
    search(root ? root : app_, 0);
    return found;
}

// In contrast to find(), this also looks below nodes that are not showing, and below those that
// match, so results can be nested in each other.
std::vector<Node> Driver::findAll(const Query& query, const Node& root) const
{
    std::vector<Node> out;
    walk(root ? root : app_, [&](const Node& n) {
        if (query.matches(n))
            out.push_back(n);
        return true;
    });
    return out;
}

std::optional<Node> Driver::waitFor(const Query& query, std::chrono::milliseconds limit, const Node& root) const
{
    std::optional<Node> found;
    // Each try overwrites found, so after a timeout it is empty.
    waitUntil([&] { return (found = find(query, root)).has_value(); }, limit);
    return found;
}

// The condition is tested at least once, even with a limit of 0, and again after each pause. With
// a quick condition and a limit of 100 ms the tests fall at about 0, 40, 80 and 120 ms, so the
// wait can run a little over. The steady clock keeps changes of the system time out of it.
bool Driver::waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
}

// Windows and their texts are collected anew on each try, so a message box that opens during the
// wait is found. A part of a text is enough to match.
std::optional<Node> Driver::waitForWindowWithText(const std::string& text, std::chrono::milliseconds limit) const
{
    std::optional<Node> found;
    waitUntil([&] {
        for (const Node& w : windows())
            for (const std::string& t : textsBelow(w))
                if (t.find(text) != std::string::npos) {
                    found = w;
                    return true;
                }
        return false;
    }, limit);
    return found;
}

// Puts the root's own name first, for a window its title, then the texts below it in tree order.
std::vector<std::string> Driver::textsBelow(const Node& root) const
{
    std::vector<std::string> out;
    const std::string own = root.name();
    if (!own.empty())
        out.push_back(own);
    walk(root, [&](const Node& n) {
        // A node that is not showing adds nothing, but returning true lets the walk go on to its
        // children and siblings.
        if (!n.showing())
            return true;
        std::string t = n.text();
        if (!t.empty())
            out.push_back(std::move(t));
        return true;
    });
    return out;
}

// Prints one node per line, indented by two spaces a level, so depth 2 starts after 4 spaces.
// Hidden nodes are printed and marked. The text appears only where it differs from the name, cut
// to 80 bytes. A maxDepth of 0 prints the root alone.
std::string Driver::dump(const Node& root, int maxDepth) const
{
    std::string out;
    std::function<void(const Node&, int)> rec = [&](const Node& n, int depth) {
        out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + n.describe();
        const std::string t = n.text();
        if (t != n.name())
            out += " [" + t.substr(0, 80) + "]";
        if (!n.showing())
            out += " {hidden}";
        if (!n.enabled())
            out += " {disabled}";
        out += "\n";
        if (depth < maxDepth)
            for (const Node& c : n.children())
                rec(c, depth + 1);
    };
    rec(root ? root : app_, 0);
    return out;
}

bool Driver::click(const Node& node, int count) const
{
    const Node::Rect r = node.extents();
    // A node without an area offers no point to aim at. Otherwise the click goes to the middle: x
    // 220 with width 90 gives 265.
    if (r.width <= 0 || r.height <= 0)
        return false;
    return runProgram({"xdotool", "mousemove", "--sync", std::to_string(r.x + r.width / 2),
                       std::to_string(r.y + r.height / 2), "click", "--repeat", std::to_string(count), "--delay", "60",
                       "1"}).exitCode == 0;
}

bool Driver::clickButton(const Node& root, const std::string& button, std::chrono::milliseconds limit) const
{
    Query q = byName("push button", button);
    // Being enabled is part of the query, so the wait also covers a button that is there but still
    // greyed out.
    q.extra = [](const Node& n) { return n.enabled(); };
    auto b = waitFor(q, limit, root);
    return b && click(*b);
}

// The keys go to whatever window has the focus, so the caller has to see to that first. Names
// follow xdotool, such as "ctrl+a" or "Return".
bool Driver::key(const std::string& keys) const
{
    return runProgram({"xdotool", "key", "--clearmodifiers", keys}).exitCode == 0;
}

namespace {

// A window property of the given type: its bytes (format 8) or its first number (format 32).
struct WindowProperty {
    std::string bytes;
    std::optional<unsigned long> number;
};

WindowProperty windowProperty(Display* display, Window window, Atom name, Atom type)
{
    WindowProperty out;
    Atom actual = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length is given in units of 32 bits, so 1024 reads up to 4096 bytes of a title.
    if (XGetWindowProperty(display, window, name, 0, 1024, False, type, &actual, &format, &items, &after, &data) !=
        Success)
        return out;
    // The call also succeeds when the property is missing or has another type, so type and item
    // count are checked before the data is used.
    if (data && actual == type && items > 0) {
        // Xlib hands out format 32 as an array of long, even where a long has 64 bits, which is
        // why the number is read as unsigned long.
        if (format == 8)
            out.bytes.assign(reinterpret_cast<const char*>(data), items);
        else if (format == 32)
            out.number = reinterpret_cast<const unsigned long*>(data)[0];
    }
    if (data)
        XFree(data);
    return out;
}

} // namespace

bool Driver::closeWindow(const Node& window) const
{
    const std::string title = window.name();
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const Atom nameAtom = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom protocolsAtom = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
    // The window of the program, showing, with that title, that takes the message.
    const auto matches = [&](Window w) {
        XWindowAttributes attributes;
        // IsViewable also rules out a mapped window whose parent is unmapped.
        if (!XGetWindowAttributes(display, w, &attributes) || attributes.map_state != IsViewable)
            return false;
        const WindowProperty pid = windowProperty(display, w, pidAtom, XA_CARDINAL);
        if (!pid.number || static_cast<pid_t>(*pid.number) != pid_)
            return false;
        if (windowProperty(display, w, nameAtom, utf8).bytes != title)
            return false;
        Atom* protocols = nullptr;
        int count = 0;
        bool takesDelete = false;
        if (XGetWMProtocols(display, w, &protocols, &count)) {
            // Only a window that lists WM_DELETE_WINDOW among its protocols understands the
            // message sent below.
            takesDelete = std::find(protocols, protocols + count, deleteAtom) != protocols + count;
            XFree(protocols);
        }
        return takesDelete;
    };
    std::optional<Window> target;
    // Goes down the whole window tree, because a window manager usually puts a program's window
    // inside a frame of its own, so it need not be a direct child of the root.
    std::function<void(Window)> walk = [&](Window w) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(display, w, &root, &parent, &children, &n))
            return;
        // Once target is set, the loops on all levels end.
        for (unsigned int i = 0; i < n && !target; ++i) {
            if (matches(children[i]))
                target = children[i];
            else
                walk(children[i]);
        }
        if (children)
            XFree(children);
    };
    walk(DefaultRootWindow(display));
    bool sent = false;
    if (target) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = *target;
        event.xclient.message_type = protocolsAtom;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(deleteAtom);
        event.xclient.data.l[1] = CurrentTime;
        // This asks the window to close, as its close button would, and the program may still put
        // up a question. True means only that the message was sent. XSync gets it to the server
        // before the connection is closed.
        sent = XSendEvent(display, *target, False, NoEventMask, &event) != 0;
        XSync(display, False);
    }
    XCloseDisplay(display);
    return sent;
}

namespace {

// A node without a Text interface gives -1, which can't equal any expected length, not even 0.
int characterCount(const Node& edit)
{
    int n = -1;
    if (AtspiText* t = atspi_accessible_get_text_iface(edit.get())) {
        Error err;
        n = atspi_text_get_character_count(t, &err);
        g_object_unref(t);
    }
    return n;
}

// The keysym of a character: Latin-1 keeps its code, the rest are Unicode keysyms.
unsigned long keysymOf(gunichar c)
{
    // For example, "ü" (U+00FC) stays 0xFC, while "€" (U+20AC) becomes 0x010020AC.
    return c <= 0xFF ? c : 0x01000000ul | c;
}

// Characters beyond ASCII on spare keys of the display's keyboard map for the object's life.
// xdotool types a character the map lacks by putting it on a spare key for that one press and
// taking it away at once; Qt fetches the changed map only when it handles the change, often
// after it was taken away again, and the character is lost (an umlaut, "€"). Mapped here
// beforehand, with time for the program to take the new map, each is a key like any other.
class SpareKeys {
public:
    explicit SpareKeys(const std::vector<gunichar>& characters) : display_(XOpenDisplay(nullptr))
    {
        // Plain ASCII text ends here, with no key changed and no half second spent waiting.
        if (!display_ || characters.empty())
            return;
        int first = 0;
        int last = 0;
        XDisplayKeycodes(display_, &first, &last);
        int perKey = 0;
        KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(first), last - first + 1, &perKey);
        if (!map)
            return;
        std::vector<int> spare;
        // A key is spare only if none of its places holds a symbol. Going from the highest code
        // down leaves the lowest spare one at the back, where the loop below takes it first.
        for (int k = last; k >= first; --k) {
            bool empty = true;
            for (int i = 0; i < perKey; ++i)
                empty = empty && map[(k - first) * perKey + i] == NoSymbol;
            if (empty)
                spare.push_back(k);
        }
        XFree(map);
        for (gunichar c : characters) {
            // Each occurrence of a character uses up a key. When the spare keys run out, the
            // remaining characters stay unmapped.
            if (spare.empty())
                break;
            // The symbol is put on both the plain and the shifted place, so the key gives the same
            // character with Shift or without.
            KeySym both[2] = {keysymOf(c), keysymOf(c)};
            XChangeKeyboardMapping(display_, spare.back(), 2, both, 1);
            used_.push_back(spare.back());
            spare.pop_back();
        }
        XSync(display_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ~SpareKeys()
    {
        if (!display_)
            return;
        // Emptying the keys makes them spare again for the next object.
        for (int k : used_) {
            KeySym none[2] = {NoSymbol, NoSymbol};
            XChangeKeyboardMapping(display_, k, 2, none, 1);
        }
        XSync(display_, False);
        XCloseDisplay(display_);
    }
    // A copy would empty the same keys and close the same display a second time.
    SpareKeys(const SpareKeys&) = delete;
    SpareKeys& operator=(const SpareKeys&) = delete;

private:
    Display* display_;
    std::vector<int> used_;
};

} // namespace

bool Driver::typeKeys(const Node& edit, const std::string& text) const
{
    // Counted in characters, not bytes, to match characterCount() at the end: "Größe" is 5, though
    // it takes 7 bytes.
    const int length = static_cast<int>(g_utf8_strlen(text.c_str(), -1));
    // Keys go to the focused window, so nothing is typed until the click has really given the
    // field the focus.
    if (!click(edit) || !waitUntil([&] { return edit.focused(); }, std::chrono::seconds(2)))
        return false;
    if (runProgram({"xdotool", "key", "--clearmodifiers", "ctrl+a", "BackSpace"}).exitCode != 0)
        return false;
    // ASCII runs as typed text, each other character as the key it was put on.
    std::vector<gunichar> beyondAscii;
    for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p))
        if (const gunichar c = g_utf8_get_char(p); c > 0x7F)
            beyondAscii.push_back(c);
    // Has to live until the function returns, final wait included. If the keys were emptied
    // earlier, the program could look up a late key press in a map that no longer has the
    // character.
    const SpareKeys keys(beyondAscii);
    std::string run;
    const auto typeRun = [&] {
        // An empty run counts as success. The "--" keeps text that begins with a dash from being
        // read as an option.
        const bool ok = run.empty() || runProgram({"xdotool", "type", "--delay", "5", "--", run}).exitCode == 0;
        run.clear();
        return ok;
    };
    for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (c <= 0x7F) {
            run += static_cast<char>(c);
            continue;
        }
        char name[16];
        std::snprintf(name, sizeof name, "U%04X", static_cast<unsigned>(c));
        // The pending ASCII goes out first to keep the order: "Größe" is sent as "Gr", U00F6,
        // U00DF and then "e".
        if (!typeRun() || runProgram({"xdotool", "key", name}).exitCode != 0)
            return false;
    }
    if (!typeRun())
        return false;
    // xdotool may finish before the program has handled the keys, so success waits for the field
    // to hold the expected number of characters. The characters themselves are not compared.
    return waitUntil([&] { return characterCount(edit) == length; }, std::chrono::seconds(5));
}

bool Driver::choose(const Node& combo, const std::string& item) const
{
    // The list drops down in a window of its own; its entries show while it is open.
    if (!click(combo) || !waitUntil([&] { return combo.expanded(); }, std::chrono::seconds(5)))
        return false;
    // The entry is looked for below the combo box, so an equal entry elsewhere in the program
    // can't be picked. The closed list then shows that the click was taken.
    const auto e = waitFor(byName("list item", item), std::chrono::seconds(5), combo);
    return e && click(*e) && waitUntil([&] { return !combo.expanded(); }, std::chrono::seconds(5));
}

std::optional<Driver::FileDialog> Driver::waitForFileDialog(std::chrono::milliseconds limit) const
{
    // Qt's own dialog: a file-name field named after its label ("File name:", in German
    // "Dateiname:").
    Query field = byRole("text");
    field.extra = [](const Node& n) {
        const std::string name = n.name();
        // rfind with position 0 tests for a prefix, so the colon or other words after it don't
        // matter.
        return name.rfind("File name", 0) == 0 || name.rfind("Dateiname", 0) == 0;
    };
    std::optional<FileDialog> found;
    waitUntil([&] {
        for (const Node& w : windows())
            if (auto edit = find(field, w)) {
                // Window and field are returned together, so that answerFileDialog can type into
                // one and watch the other close.
                found = FileDialog{w, *edit};
                return true;
            }
        return false;
    }, limit);
    return found;
}

bool Driver::answerFileDialog(const std::string& path, std::chrono::milliseconds limit) const
{
    // Each step runs only if the one before it succeeded. A dialog still showing ten seconds after
    // Return counts as a failure.
    const auto dialog = waitForFileDialog(limit);
    return dialog && typeKeys(dialog->fileName, path) && key("Return") &&
           waitUntil([&] { return !dialog->window.showing(); }, std::chrono::seconds(10));
}

} // namespace e2e
