// The connect button says the session state to the user and to assistive technology: its
// tooltip, accessible name and description follow its icon when a session opens and when the
// user leaves it. The session opens inside a host of a simulated LAN, never in the machine's
// own network namespace.

#include "net/SessionDialog.h"
#include "support/ModalHelpers.h"
#include "support/SimulatedLan.h"
#include "ui/BoardDialog.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace pebble::test;

namespace {

struct ButtonSeen {
    int icon = 0;
    QString name;
    QString description;
    QString tooltip;
};

ButtonSeen Connect(const CBoardDialog &window)
{
    QWidget *button = window.GetDlgItem(IDC_CONNECT);
    ButtonSeen seen;
    seen.icon = button->property("iconId").toInt();
    if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button)) {
        seen.name = iface->text(QAccessible::Name);
        seen.description = iface->text(QAccessible::Description);
    }
    seen.tooltip = button->toolTip();
    return seen;
}

} // namespace

TEST(ConnectButton, SaysWhetherASessionIsOpenAsItsIconChanges)
{
    std::string why;
    SimulatedLan::Options options;
    options.hosts = 1;
    auto lan = SimulatedLan::Create(options, &why);
    if (!lan)
        GTEST_SKIP() << why;

    CBoardDialog window;
    window.SetName("taro");
    window.show();

    const ButtonSeen offline = Connect(window);
    EXPECT_EQ(offline.icon, 140);
    EXPECT_EQ(offline.name, QStringLiteral("接続: 未接続"));
    EXPECT_EQ(offline.description, QStringLiteral("ネットワークに接続します。いまは接続していません。"));
    EXPECT_EQ(offline.tooltip, offline.description);

    ModalScript opening;
    opening.Dialog<CSessionDialog>([](CSessionDialog &d) { QTest::keyClick(d.PortEdit(), Qt::Key_Return); });
    lan->InHost(0, [&] { window.OnConnect(); });
    ASSERT_TRUE(opening.Done());
    ASSERT_NE(window.Socket(), nullptr) << "the session did not open";
    const ButtonSeen online = Connect(window);
    EXPECT_EQ(online.icon, 138);
    EXPECT_EQ(online.name, QStringLiteral("接続: 接続中"));
    EXPECT_EQ(online.description, QStringLiteral("通信を切断します。いまは接続しています。"));
    EXPECT_EQ(online.tooltip, online.description);

    ModalScript leaving;
    leaving.Box(QMessageBox::Yes);
    window.OnConnect();
    ASSERT_TRUE(leaving.Done());
    ASSERT_EQ(window.Socket(), nullptr);
    const ButtonSeen left = Connect(window);
    EXPECT_EQ(left.icon, 140);
    EXPECT_EQ(left.name, offline.name);
    EXPECT_EQ(left.description, offline.description);
    EXPECT_EQ(left.tooltip, offline.description);
}
