/*
 * Keeps the shared layout sizes object; release() empties the pointer before deleting it.
 */
#include "gui/MUIFixedValues.h"

std::atomic<MUIFixedValues*> MUIFixedValues::instance{nullptr};

MUIFixedValues* MUIFixedValues::getSingleton()
{
    return instanceIn(instance, [] { return new MUIFixedValues; });
}

void MUIFixedValues::release()
{
    delete instance.exchange(nullptr);
}
