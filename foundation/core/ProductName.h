// The process-wide program name, from which the trace file, the error report, the settings
// folder and the registry key take their names. The application sets it once at start-up
// ("Palvorin"), before anything asks for it.
#pragma once

#include "foundation/core/CleanUpSingleton.h"

#include <string>

class ProductName : public CleanUpSingleton {
public:
    // The instance, created on first use (initProgramGlobals makes it at start-up).
    static ProductName* getInstance();

    void setName(const std::string& name);
    std::string getName() const;
    // The name as wide text (UTF-16 units).
    std::wstring getWideName() const;

    // Deletes the instance and clears the global pointer (at program exit).
    void release() override;

    ~ProductName() override;

private:
    ProductName();
    std::string name;
};
