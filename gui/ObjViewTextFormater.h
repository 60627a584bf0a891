// ObjViewTextFormater: lays out a text with the object-view mark-up as positioned text objects
// (OVText) for an OVCollector. The mark-up:
//   LF or CR LF       line break
//   $@                underlining on / off
//   $c(r g b)         text colour (numbers as for %i; low 8 bits used); $c alone: colour off
//   $t(n)             left tab position n pixels; $t alone: tab 0
//   $f(name)          font: "default", "point", "ansi fixed", "semibold", "bold" (other names:
//                     the dialog font); $f alone: the dialog font
//   $<digits>p        removed
// Anything else, including a malformed sequence, is text. Lines wrap at a pixel width; the
// pieces of a line share a baseline. Used on the GUI thread (it measures on the screen).
#pragma once

#include "gui/OVObj.h"

class ObjViewTextFormater {
public:
    explicit ObjViewTextFormater(OVCollector* collector) : collector(collector) {}

    // flags: 2 places the text right of the collector's objects, 4 below them; width < 1: no
    // wrapping, else the text wraps at width - x. With measure, the extent of the new objects
    // (before they are moved to (x, y)) is stored in outWidth / outHeight.
    void layout(int flags, int x, int y, int width, const wchar_t* text);
    void layout(int flags, int x, int y, int width, const wchar_t* text, bool measure, int* outWidth, int* outHeight);
    // The formatting proper into a fresh chain (wrapWidth 0: no wrapping).
    void formatText(RP<OVObj>& chain, int wrapWidth, const wchar_t* text);

private:
    OVCollector* collector;
};
