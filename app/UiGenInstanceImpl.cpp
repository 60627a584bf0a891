/*
 * Creates a new certificate installation object per call, keeping no pointer.
 */
#include "app/UiGenInstanceImpl.h"

#include "app/InstallCertImpl.h"

InstallCertInterface* UiGenInstanceImpl::newInstanceInstallCertIfc()
{
    return new InstallCertImpl;
}
