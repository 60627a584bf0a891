// The shared dialog icons and the user-interface service interfaces.
#include "gui/MUIFixedInterfaces.h"
#include "gui/MfcUIManageIcons.h"

#include "support/TestIcons.h"

#include <gtest/gtest.h>

namespace {

// The application's table is the process's (every instance shares it) and stays once set: the
// test puts the table and default icon the program starts with back at its end, so that a later
// run in the process finds them as a first one does.
struct StartingIcons {
    ~StartingIcons()
    {
        MfcUIManageIcons* icons = MfcUIManageIcons::getSingleton();
        icons->setIconTable(2, {1001, 1002, 1003, 1004, 1021, 1005, 1006, 1007, 1017, 1018, 1019, 1020, 1008, 1009,
                                1010, 1011, 1012, 1013, 1014, 1015, 1016});
        icons->setDefaultIcon(2, 0);
    }
};

TEST(MfcUIManageIcons, RecordsBeforeAndAfterTheApplicationsTableAndLoading)
{
    const StartingIcons putBack;
    registerTestIcon(128, 16);
    registerTestIcon(1001, 16);
    registerTestIcon(1006, 32);
    registerTestIcon(1010, 20);  // record 16 loads it at its own size
    MfcUIManageIcons* icons = MfcUIManageIcons::getSingleton();
    // before the application's table: flags 2, the initial ids
    EXPECT_EQ(icons->getRecord(1).flags, 2);
    EXPECT_EQ(icons->getRecord(1).id, 1001);
    EXPECT_EQ(icons->getRecord(3).id, 1018);
    EXPECT_EQ(icons->getRecord(16).id, 1010);
    EXPECT_EQ(icons->getRecord(16).width, 0);
    EXPECT_EQ(iconSize(icons->loadIcon(icons->getRecord(16))).cx, 20);
    EXPECT_EQ(iconSize(icons->getIcon1()).cx, 16);
    EXPECT_EQ(icons->getDialogIcon(), nullptr);  // id 0 until the application names it

    icons->setDefaultIcon(4, 128);
    icons->setIconTable(4, {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009});
    struct Expected {
        int record;
        int id;
        int size;
    };
    const Expected expected[] = {{0, 0, 16},    {1, 1001, 16}, {2, 1002, 16}, {3, 0, 16},   {4, 1003, 32},
                                 {5, 1004, 32}, {6, 1006, 16}, {7, 1007, 16}, {8, 1008, 32}, {9, 1009, 16},
                                 {10, 1006, 32}, {11, 0, 32},  {12, 0, 32},   {13, 1005, 32}, {14, 0, 0}, {22, 0, 0}};
    for (const Expected& e : expected) {
        const IconRecord& r = icons->getRecord(e.record);
        EXPECT_EQ(r.flags, 4) << e.record;
        EXPECT_EQ(r.id, e.id) << e.record;
        EXPECT_EQ(r.width, e.size) << e.record;
    }
    EXPECT_EQ(iconSize(icons->getDialogIcon()).cx, 16);
    EXPECT_EQ(iconSize(icons->getIcon6()).cx, 16);  // 1006 scaled to the record's 16 pixels
    EXPECT_EQ(iconSize(icons->getIcon10()).cx, 32);
    EXPECT_NE(icons->getIconByKind(0), nullptr);
    EXPECT_EQ(icons->getIconByKind(1), nullptr);  // record 3 has no id
    EXPECT_EQ(icons->getIcon2(), nullptr);         // 1002 is not a resource of this test

    // flag 1: small ids name stock icons, which load although no resource has the id
    IconRecord stock{1, 7, 16, 16};
    EXPECT_NE(icons->loadIcon(stock), nullptr);
    EXPECT_EQ(icons->loadIcon(IconRecord{2, 7, 16, 16}), nullptr);
}

int alive = 0;

class FakeInstall : public InstallCertInterface {
public:
    FakeInstall() { ++alive; }
    ~FakeInstall() override { --alive; }
    bool installCert(const X509Certificate&) override { return true; }
};

class Factory : public UiGenInstanceIfc {
public:
    int asked[4] = {0, 0, 0, 0};
    InstallCertInterface* newInstanceInstallCertIfc() override
    {
        ++asked[0];
        return new FakeInstall;
    }
    UiLdapInterface* newInstanceLdapIfc() override
    {
        ++asked[1];
        return nullptr;
    }
    UiOcspInterface* newInstanceOcspIfc() override
    {
        ++asked[2];
        return nullptr;
    }
    UiTCInterface* newInstanceTCIfc() override
    {
        ++asked[3];
        return nullptr;
    }
};

TEST(HandleMfcUIIfcs, CreatesThroughTheFactoryOnceAndOwnsWhatItCreated)
{
    {
        HandleMfcUIIfcs noFactory;
        EXPECT_EQ(noFactory.getInstallCertIfc(), nullptr);
        EXPECT_EQ(noFactory.getTCIfc(), nullptr);
    }
    Factory factory;
    MUIFixedInterfaces::getSingleton()->setGenInstanceIfc(&factory);
    {
        HandleMfcUIIfcs handles;
        InstallCertInterface* install = handles.getInstallCertIfc();
        ASSERT_NE(install, nullptr);
        EXPECT_EQ(handles.getInstallCertIfc(), install);
        EXPECT_EQ(factory.asked[0], 1);
        EXPECT_EQ(alive, 1);
        // nothing stored: the factory is asked again on every call
        EXPECT_EQ(handles.getTCIfc(), nullptr);
        EXPECT_EQ(handles.getTCIfc(), nullptr);
        EXPECT_EQ(factory.asked[3], 2);
        EXPECT_EQ(handles.getLdapIfc(), nullptr);
        EXPECT_EQ(handles.getOcspIfc(), nullptr);
    }
    EXPECT_EQ(alive, 0);
    MUIFixedInterfaces::getSingleton()->setGenInstanceIfc(nullptr);
}

} // namespace
