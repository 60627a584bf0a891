/*
 * Keeps the process-wide name in one heap object reached through an atomic pointer.
 */
#include "foundation/core/ProductName.h"

#include "platform/TextConv.h"

namespace {
std::atomic<ProductName*> g_productName{nullptr};
}

ProductName::ProductName() = default;

ProductName::~ProductName() = default;

ProductName* ProductName::getInstance()
{
    return instanceIn(g_productName, [] { return new ProductName(); });
}

void ProductName::setName(const std::string& newName)
{
    name = newName;
}

std::string ProductName::getName() const
{
    return name;
}

std::wstring ProductName::getWideName() const
{
    return utf8ToWide(name);
}

void ProductName::release()
{
    // The pointer becomes null before the delete, so a repeated call deletes null, which does
    // nothing.
    delete g_productName.exchange(nullptr);
}
