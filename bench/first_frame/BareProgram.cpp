// The bare Qt widgets program of the first-frame benchmark's whole-process figure: the window
// layer's bare window in a plain Qt application, and nothing of the program's own.
#include "platform/gui/FirstFrame.h"

int main(int argc, char** argv)
{
    return platform::gui::bareWindowProgram(argc, argv);
}
