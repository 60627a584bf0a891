// What the pages of the main window call on the main GUI object: the PIN change and the
// operations behind the buttons of the readers page.
#pragma once

class PalvorinMainGuiIfc {
public:
    virtual ~PalvorinMainGuiIfc() = default;
    virtual void onChangePin() = 0;
    virtual void onActivateReader() = 0;
    virtual void onDeactivateReader() = 0;
    virtual void onAddReader() = 0;
    virtual void onRemoveReader() = 0;
    virtual void onSearchReaders() = 0;
    virtual void onRetryReader() = 0;
};
