/*
 * Holds the out-of-line default destructor of the PC/SC library interface.
 */
#include "readers/pcsc/PcScControllDllIfc.h"

PcScControllDllIfc::~PcScControllDllIfc() = default;
