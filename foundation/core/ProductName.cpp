#include "foundation/core/ProductName.h"

#include "platform/TextConv.h"

namespace {
ProductName* g_productName = nullptr;
}

ProductName::ProductName() = default;

ProductName::~ProductName() = default;

ProductName* ProductName::getInstance()
{
    if (g_productName == nullptr)
        g_productName = new ProductName();
    return g_productName;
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
    ProductName* instance = g_productName;
    g_productName = nullptr;
    delete instance;
}
