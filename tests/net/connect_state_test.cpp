// The connect button says the session state to the user and to assistive technology: its
// tooltip, accessible name and description follow its icon when a session opens and when the
// user leaves it. The session opens inside a host of a simulated LAN, never in the machine's
// own network namespace.

#include "net/SessionDialog.h"
#include "res/Icons.h"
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

// The connect button shows `icon` and tells assistive technology `name` and `description`;
// its tooltip repeats the description.
void ExpectConnectButton(const CBoardDialog &window, int icon, const QString &name, const QString &description)
{
    QWidget *button = window.GetDlgItem(IDC_CONNECT);
    EXPECT_EQ(button->property("iconId").toInt(), icon);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->text(QAccessible::Name), name);
    EXPECT_EQ(iface->text(QAccessible::Description), description);
    EXPECT_EQ(button->toolTip(), description);
}

const QString kOfflineName = QStringLiteral("接続: 未接続");
const QString kOfflineDescription = QStringLiteral("ネットワークに接続します。いまは接続していません。");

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

    {
        SCOPED_TRACE("before the session");
        ExpectConnectButton(window, pebble::IDI_OFFLINE, kOfflineName, kOfflineDescription);
    }

    ModalScript opening;
    opening.Dialog<CSessionDialog>([](CSessionDialog &d) { QTest::keyClick(d.PortEdit(), Qt::Key_Return); });
    lan->InHost(0, [&] { window.OnConnect(); });
    ASSERT_TRUE(opening.Done());
    ASSERT_NE(window.Socket(), nullptr) << "the session did not open";
    {
        SCOPED_TRACE("in the session");
        ExpectConnectButton(window, pebble::IDI_ONLINE, QStringLiteral("接続: 接続中"),
                            QStringLiteral("通信を切断します。いまは接続しています。"));
    }

    ModalScript leaving;
    leaving.Box(QMessageBox::Yes);
    window.OnConnect();
    ASSERT_TRUE(leaving.Done());
    ASSERT_EQ(window.Socket(), nullptr);
    SCOPED_TRACE("after leaving");
    ExpectConnectButton(window, pebble::IDI_OFFLINE, kOfflineName, kOfflineDescription);
}
