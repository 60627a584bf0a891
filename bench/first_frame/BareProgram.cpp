// The bare Qt widgets program of the first-frame benchmark's whole-process figure: the program's
// main window built of plain Qt widgets in a plain Qt application, nothing of the program's
// own; with "--small", the small bare window instead.
#include "platform/gui/FirstFrame.h"

#include <cstring>

int main(int argc, char** argv)
{
    const bool small = argc > 1 && std::strcmp(argv[1], "--small") == 0;
    return platform::gui::bareWindowProgram(argc, argv,
                                            small ? platform::gui::BareWindow::Small
                                                  : platform::gui::BareWindow::MainWindow);
}
