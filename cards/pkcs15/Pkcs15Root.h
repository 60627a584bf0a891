// Pkcs15::Pkcs15Root: finds the PKCS#15 applications of a card.
//
// `read` walks EF(DIR) (3F 00 2F 00) and keeps the records of PKCS#15 applications, in file
// order, the first one current. A card without a readable EF(DIR) is asked to select the
// PKCS#15 AID instead; when that works, the selected DF is the one application. The root reads
// through the FileReaderIfc it was created with and hands it to every application.
#pragma once

#include "cards/pkcs15/Application.h"
#include "cards/pkcs15/FileReader.h"
#include "foundation/core/ContextCpp.h"
#include "foundation/core/RP.h"

#include <vector>

class FileReaderIfc;

namespace Pkcs15 {

class Pkcs15Root : public RPData, public FileReader {
public:
    explicit Pkcs15Root(FileReaderIfc* files) : FileReader(files) {}

    // Fills `applications` and `current`. False for an EF(DIR) record that cannot be read or
    // parsed (the applications before it stay, none is current), and for a card with neither
    // EF(DIR) nor a selectable PKCS#15 AID.
    bool read(TraceContext* caller);
    // The number of applications found; always true.
    bool getApplicationCount(int& count) const;
    // Makes the application at `index` current; false, without a message, outside the list.
    bool selectApplication(TraceContext* caller, int index);
    // The current application; without one the failure tells how many there are.
    bool getApplication(TraceContext* caller, RP<Application>& out);
    // SELECT by DF name with the PKCS#15 AID.
    bool getDFPkcs15ByAid(TraceContext* caller);

    std::vector<RP<Application>> applications;
    RP<Application> current;
};

}  // namespace Pkcs15
