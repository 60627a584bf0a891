// What the protocol benchmark (bench/protocol_append) needs of the window layer: a bare Qt
// multi-line field as the yardstick the program's protocol field is measured against.
#pragma once

#include <string>

namespace platform::gui {

// A QPlainTextEdit alone in a plain top-level QWidget, shown, with the protocol field's set-up
// (read-only, no wrapping, both scroll bars, the fixed-pitch font), and nothing of the window
// layer in between.
class BareTextField {
public:
    // Its size in pixels.
    BareTextField(int width, int height);
    ~BareTextField();
    BareTextField(const BareTextField&) = delete;
    BareTextField& operator=(const BareTextField&) = delete;

    // QPlainTextEdit::appendPlainText: the line as a paragraph of its own at the end, the view
    // following it there.
    void appendLine(const std::wstring& line);
    int lineCount() const;

private:
    struct Parts;
    Parts* parts;
};

} // namespace platform::gui
