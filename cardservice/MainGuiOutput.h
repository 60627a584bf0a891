// Where the card service's texts for the main window go: the protocol control of the
// diagnosis page and the main window's text window. The main GUI object installs its sink
// once it has built its windows and removes it before it destroys them; without a sink every
// call does nothing. The sink is called from the card worker's thread and must take care of
// its own locking. Installing or removing a sink waits until every call in flight has returned,
// so after setMainGuiOutput(nullptr) the old sink is never called again and may be destroyed.
// Hence a sink never waits for the thread that removes it (the GUI thread: no blocking send to
// it), and never calls setMainGuiOutput itself.
//
//     class MainGui : public MainGuiOutputIfc { ... };
//     setMainGuiOutput(&mainGui);              // after the windows exist
//     ...
//     setMainGuiOutput(nullptr);               // before they go
#pragma once

// Texts are narrow (UTF-8).
class MainGuiOutputIfc {
public:
    virtual ~MainGuiOutputIfc() = default;
    // Appends the text to the protocol control.
    virtual void addProtokollText(const char* text) = 0;
    // Appends the text to the protocol control as a new line.
    virtual void addProtokollLine(const char* text) = 0;
    // Empties the protocol control.
    virtual void clearProtokoll() = 0;
    // Hands the text, split into lines, to the main window's text window.
    virtual void addTextDrawLines(const char* text) = 0;
};

// Installs the sink (not owned; null removes it) and returns the one it replaces, once no call
// into the old one is in flight.
MainGuiOutputIfc* setMainGuiOutput(MainGuiOutputIfc* sink);

void mainGuiAddProtokollText(const char* text);
void mainGuiAddProtokollLine(const char* text);
void mainGuiClearProtokoll();
void addTextDrawLines(const char* text);
