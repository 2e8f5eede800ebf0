// The lobby page of the real lh-devservice in the browser control: its room links reach the host window.

#include <gtest/gtest.h>

#include <QWebEnginePage>
#include <QWebEngineView>

#include "BrowserTestSupport.h"
#include "DevServiceFixture.h"
#include "browser/BrowserHost.h"
#include "context/Messages.h"

namespace {

class LobbyPage : public lhdevtest::DevService {};

// Trusting base + "/" lets the lobby's links send commands, and WaitLoaded then matches any loaded
// URL that contains base.
TEST_F(LobbyPage, RoomLinksGiveJoinCommandsWithTheRoomId) {
    std::string base = "http://127.0.0.1:" + std::to_string(httpPort_);
    browser::SetTrustedOrigins({base + "/"});
    browsertest::HostWindow window;
    window.Create(0, "lobby", dui::UI_WNDSTYLE_DIALOG, 0, 40, 40);
    ASSERT_NE(window.Browser(), nullptr);
    window.Browser()->LoadURL(base + "/");
    ASSERT_TRUE(window.WaitLoaded(base));
    // On failure LogText() is appended to the message.
    ASSERT_TRUE(window.Evaluate("!!document.querySelector('#room1001 a.btn')").toBool()) << LogText();
    window.Screenshot("browser_lobby");

    window.Evaluate("document.querySelector('#room1001 a.btn').click(); true");
    ASSERT_TRUE(window.WaitCommand(PAGE_CMD_TRY_ROOM));
    EXPECT_EQ(window.commands.back().argument, "1001");
    window.Evaluate("document.querySelector('#room1001 a.hide').click(); true");
    ASSERT_TRUE(window.WaitCommand(PAGE_CMD_TRY_HIDE));
    EXPECT_EQ(window.commands.back().argument, "1001");
    // Two commands in total means each click gave exactly one, and the unchanged URL shows that
    // the links did not navigate the page.
    EXPECT_EQ(window.commands.size(), 2u);
    EXPECT_EQ(window.Browser()->GetView()->page()->url().toString().toStdString(), base + "/");

    // The same page from an address the client does not trust sends nothing.
    browser::SetTrustedOrigins({});
    // With the trust list emptied, the same click must produce the refusal trace instead of a
    // command, so the count stays at two.
    window.Evaluate("document.querySelector('#room1001 a.btn').click(); true");
    ASSERT_TRUE(browsertest::PumpUntil([] { return browsertest::HasTrace("refused command 6"); }, 8000));
    EXPECT_EQ(window.commands.size(), 2u);
    window.Close();
}

}  // namespace
