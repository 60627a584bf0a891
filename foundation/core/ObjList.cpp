/*
 * Both stops open a trace scope and record the offending values first, because errorObjList()
 * never returns.
 */
#include "foundation/core/ObjList.h"

#include "foundation/core/ContextCpp.h"
#include "foundation/core/ErrorInfo.h"

void objListIndexError(unsigned int index, int count)
{
    CTX_SCOPE("ObjList::at");
    ctxPrintf(ctx, "i=%u, count=%d", index, count);
    errorObjList();
}

void objListBrokenError(int count)
{
    CTX_SCOPE("ObjList::clear");
    ctxPrintf(ctx, "count=%d, items=null", count);
    errorObjList();
}
