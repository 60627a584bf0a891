// A test fixture base that loads the German message catalog once per suite, for tests that
// compare catalog names of object identifiers:
//
//     class ExtKeyUsageTest : public GermanCatalogTest {};
#pragma once

#include "catalogs/ManageLanguage.h"

#include <gtest/gtest.h>

class GermanCatalogTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ManageLanguage::getInstance()->initMsgMaps(LANGUAGE_CATALOG_GERMAN); }
};
