// MUIFixedValues: the fixed layout sizes the dialogs share, in layout units.
#pragma once

#include "foundation/core/CleanUpSingleton.h"
#include "gui/DlgItem.h"

#include <atomic>

class MUIFixedValues : public CleanUpSingleton {
public:
    static MUIFixedValues* getSingleton();
    static MUIFixedValues* getInstance() { return getSingleton(); }
    void release() override;

    DlgSize getButtonSize() const { return DlgSize{10, 1.8}; }       // buttons of pages and dialogs
    DlgSize getButtonSizeMid() const { return DlgSize{9, 1.8}; }     // settings pages, form rows
    DlgSize getButtonSizeSmall() const { return DlgSize{8, 1.8}; }   // attribute-certificate list
    double getSmallHeight() const { return 1.4; }                    // check-box and radio rows
    double getRowHeight() const { return 1.8; }                      // label and edit rows
    double getDialogWidth() const { return 36; }                     // PIN entry, certificate viewers
    double getPageWidth() const { return 30; }                       // settings pages
    double getSpacing() const { return 1.5; }                        // certificate views
    DlgSize getListSize() const { return DlgSize{36, 22}; }          // attribute-certificate list
    int getLabelRowAlignment() const { return 0x40; }                // label-and-edit row cells
    int getLabelColumnAlignment() const { return 1; }                // label-above-edit column cells

private:
    MUIFixedValues() = default;
    static std::atomic<MUIFixedValues*> instance;
};
