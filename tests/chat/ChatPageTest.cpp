// The shipped chat and horn pages in the real engine: the page's own sanitising pass (whatever the client hands
// over), the newest 500 lines per area and 50 horn items, following the newest line unless the user scrolled up,
// and the marquee strip.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
#include <string>
#include <vector>

#include "BrowserTestSupport.h"
#include "browser/BrowserHost.h"
#include "chat/ChatHtml.h"

using browsertest::HostWindow;
using browsertest::PumpUntil;

namespace {

// The pages are loaded from, and trusted as, the folder that holds the test executable, so the
// data and skin folders must sit beside the binary.
std::string ProgramFolder() { return QCoreApplication::applicationDirPath().toStdString(); }

// Each test marks the program folder as a trusted origin before it opens a page, and the list is
// cleared afterwards, so no trust carries over into the next test.
class ChatPage : public ::testing::Test {
  protected:
    void SetUp() override { browser::SetTrustedOrigins({ProgramFolder()}); }
    // An empty list undoes SetUp; otherwise a later test in the same process would still see the
    // program folder as trusted.
    void TearDown() override { browser::SetTrustedOrigins({}); }
    // Opens a page from the program's data folder in a dialog-styled host window and waits for it
    // to load. It then waits up to 8 seconds for the page script to define window.lhStats, which
    // every later Put reads. A failure at any step aborts the test through ASSERT.
    void Open(HostWindow& window, const std::string& page, int width = 640, int height = 520) {
        window.Create(0, "chat page", dui::UI_WNDSTYLE_DIALOG, 0, 40, 40, width, height);
        ASSERT_NE(window.Browser(), nullptr);
        std::string url = "file://" + ProgramFolder() + "/data/" + page;
        window.Browser()->LoadURL(url);
        ASSERT_TRUE(window.WaitLoaded(page)) << url;
        // The test waits for lhStats as well as the load itself, so later calls start only once
        // the page script has set up its state.
        ASSERT_TRUE(PumpUntil([&] { return window.Evaluate("typeof window.lhStats").toString() == "object"; }, 8000));
    }
    // Runs a script built with the client's own encoder and waits until the page has taken n lines in all.
    static void Put(HostWindow& window, const std::string& script, int received) {
        // Appending "; true" ends the evaluated script in a plain value, whatever the page call
        // returns.
        window.Evaluate(QString::fromStdString(script + "; true"));
        // received is a running total for the whole page, so callers pass the cumulative count,
        // not the size of this batch; the wait gives up after 10 seconds.
        ASSERT_TRUE(PumpUntil([&] { return window.Evaluate("window.lhStats.received").toInt() >= received; }, 10000));
    }
    // Builds one lhLines call in which each line becomes [kind, text, 0], with the HTML passed
    // through chat::JsString so it reaches the page as a string literal. For example,
    // {{1,A},{2,B}} gives lhLines([[1,A',0],[2,B',0]]), where A' and B' are the encoded forms.
    static std::string Batch(const std::vector<std::pair<int, std::string>>& lines) {
        std::string items;
        for (const auto& [kind, html] : lines) {
            // A comma goes only between items, so the array has no trailing comma.
            if (!items.empty()) items += ',';
            items += "[" + std::to_string(kind) + "," + chat::JsString(html) + ",0]";
        }
        return "lhLines([" + items + "])";
    }
};

// What no line may leave in the page, as one script returning a description ("" when clean).
const char kInspect[] = R"JS(
(function () {
  var root = document.getElementById('root');
  var bad = [];
  if (window.pwned !== undefined) bad.push('payload ran: ' + window.pwned);
  if (root.querySelectorAll('script,svg,iframe,math,object,embed,style,form,input').length) bad.push('element');
  root.querySelectorAll('*').forEach(function (e) {
    for (var i = 0; i < e.attributes.length; ++i) {
      var a = e.attributes[i];
      if (/^on/i.test(a.name)) bad.push('attribute ' + a.name);
      if (/javascript:/i.test(a.value)) bad.push('javascript in ' + a.name);
    }
  });
  root.querySelectorAll('a[href]').forEach(function (a) {
    if (!/^(durryid|download|blindbox|luckyinfo):\/\//i.test(a.getAttribute('href'))) bad.push('link ' + a.href);
  });
  root.querySelectorAll('img').forEach(function (img) {
    if (img.getAttribute('src').indexOf('/data/Emotions/') < 0 && img.getAttribute('src').indexOf('/skin/') < 0)
      bad.push('image ' + img.src);
  });
  return bad.join('; ');
})()
)JS";

}  // namespace

// Eleven hostile or mixed lines go through the client encoder in one batch. There are nine kind-1
// lines and two kind-2 lines, matching the 9 children expected in #public and the 2 in #own, so
// kind picks the area.
TEST_F(ChatPage, ThePageCleansWhatReachesItWhateverTheClientSent) {
    HostWindow window;
    Open(window, "iframe.html");
    const std::string emoticon = ProgramFolder() + "/data/Emotions/weixiao.png";
    const std::vector<std::pair<int, std::string>> hostile = {
        {1, "<script>window.pwned = 1</script>script"},
        {1, "<img src=x onerror=\"window.pwned = 2\">img"},
        {1, "<a href=\"javascript:window.pwned = 3\">js link</a>"},
        {1, "'); window.pwned = 4;//"},
        {1, "</div><svg onload=\"window.pwned = 5\">svg</svg>"},
        {2, "<iframe src=\"javascript:window.pwned = 6\"></iframe>frame"},
        {2, "<div onclick=\"window.pwned = 7\" style=\"background:url(http://127.0.0.1:9/x);color:red\">styled</div>"},
        {1, "<img src=\"file:///etc/passwd\">gone"},
        {1, "<a href=\"durryid://10002\">bob</a> 说：你好，世界 <img src=\"" + emoticon + "\">"},
        {1, "<math><mi xlink:href=\"javascript:window.pwned=8\">m</mi></math><form><input autofocus onfocus=x></form>"},
        {1, "<font face=\"x;background:url(x)\" color=\"red\" size=\"9\">font</font>"},
    };
    // The page is fresh, so received must reach exactly hostile.size(), which is 11.
    Put(window, Batch(hostile), static_cast<int>(hostile.size()));
    browsertest::Pump(500);  // an onerror or onload would have fired by now
    EXPECT_EQ(window.Evaluate(kInspect).toString().toStdString(), "");
    // Every kind-1 input still yields one child, even the lines whose markup was stripped.
    EXPECT_EQ(window.Evaluate("document.getElementById('public').childElementCount").toInt(), 9);
    EXPECT_EQ(window.Evaluate("document.getElementById('own').childElementCount").toInt(), 2);
    QString text = window.Evaluate("document.getElementById('public').textContent").toString();
    // This line tries to close the string literal early; finding it intact as text shows that it
    // stayed inside the string and was never run as code.
    EXPECT_TRUE(text.contains("'); window.pwned = 4;//")) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("说：你好，世界")));
    EXPECT_EQ(window.Evaluate("document.querySelector('#public a[href=\"durryid://10002\"]') !== null").toBool(), true);
    EXPECT_EQ(window.Evaluate("document.querySelectorAll('#public img').length").toInt(), 1) << "only the emoticon";
    // The styled div was sent as kind 2, so it is looked up under #own; red computes to rgb(255,
    // 0, 0).
    EXPECT_EQ(window.Evaluate("getComputedStyle(document.querySelector('#own [style]')).color").toString(),
              "rgb(255, 0, 0)")
        << "the colour stays, the background address goes";
    window.Close();
}

// Pictures reach the page as encoded file addresses: one inside the program folder stays and loads; one that
// leaves the folder once decoded, carries a query or a bad escape, or is a bare path with URL syntax, is dropped.
TEST_F(ChatPage, PicturesAreJudgedByTheirDecodedPath) {
    HostWindow window;
    Open(window, "iframe.html");
    // FileUrl yields the encoded form of the folder; most cases below append raw suffixes to it,
    // so their escapes reach the page unchanged.
    const std::string emotions = chat::FileUrl(ProgramFolder() + "/data/Emotions");
    struct Case {
        std::string src;
        bool kept;
    };
    // Only the first two cases stay. The %2E%2E case would decode to the skin folder, which is
    // allowed on its own, yet it is still expected to be dropped. The we%69xiao case is a bare
    // path, not a file URL.
    const std::vector<Case> cases = {
        {emotions + "/weixiao.png", true},
        {chat::FileUrl(ProgramFolder() + "/skin/chat/notice.png"), true},
        {emotions + "/%2E%2E/%2E%2E/skin/chat/king.png", false},
        {emotions + "/weixiao.png?x=1", false},
        {emotions + "/a%5C..%5Cb.png", false},
        {emotions + "/%ZZ.png", false},
        {ProgramFolder() + "/data/Emotions/we%69xiao.png", false},
        {chat::FileUrl("/etc/passwd"), false},
    };
    std::vector<std::pair<int, std::string>> lines;
    // There is one kind-1 line per case, so children[i] of #public belongs to cases[i].
    for (const Case& c : cases) lines.push_back({1, "<span>p</span><img src=\"" + c.src + "\">"});
    Put(window, Batch(lines), static_cast<int>(lines.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].src);
        const QString line = QString("document.getElementById('public').children[%1]").arg(i);
        EXPECT_EQ(window.Evaluate(line + ".querySelectorAll('img').length").toInt(), cases[i].kept ? 1 : 0);
        if (!cases[i].kept) continue;
        // Being present is not enough: complete together with naturalWidth > 0 means the image
        // decoded, since a broken image also reports complete, but with width 0.
        EXPECT_TRUE(PumpUntil([&] {
            return window.Evaluate(line + ".querySelector('img').complete").toBool() &&
                   window.Evaluate(line + ".querySelector('img').naturalWidth").toInt() > 0;
        })) << "the picture did not load";
    }
    window.Close();
}

TEST_F(ChatPage, AreasKeepTheNewest500AndFollowUnlessScrolledUp) {
    HostWindow window;
    Open(window, "iframe.html");
    // sent serves both as the next line's label and as the cumulative received count that Put
    // waits for.
    int sent = 0;
    for (int batch = 0; batch < 12; ++batch) {
        std::vector<std::pair<int, std::string>> lines;
        for (int i = 0; i < 100; ++i, ++sent) lines.push_back({1, "<b>第" + std::to_string(sent) + "行</b>"});
        Put(window, Batch(lines), sent);
    }
    EXPECT_EQ(window.Evaluate("document.getElementById('public').childElementCount").toInt(), 500);
    EXPECT_EQ(window.Evaluate("document.getElementById('public').firstElementChild.textContent").toString(),
              QString::fromUtf8("第700行"));
    EXPECT_EQ(window.Evaluate("document.getElementById('public').lastElementChild.textContent").toString(),
              QString::fromUtf8("第1199行"));
    // The area scrolls when the page lays out its next frame.
    EXPECT_TRUE(PumpUntil(
        [&] {
            // Being within 24 pixels of the bottom counts as following, which leaves room for
            // fractional layout.
            return window
                .Evaluate(
                    "var b = document.getElementById('public');"
                    "b.scrollHeight - b.scrollTop - b.clientHeight < 24")
                .toBool();
        },
        3000))
        << "follows the newest line";

    // Scrolling to the top stands for a user who has scrolled up to read.
    window.Evaluate("document.getElementById('public').scrollTop = 0; true");
    Put(window, Batch({{1, "newer"}}), sent + 1);
    ++sent;
    // This is checked right away and again after the newer-lines hint appears and a further 200 ms
    // pass, because any scrolling would only happen on a later frame.
    EXPECT_EQ(window.Evaluate("document.getElementById('public').scrollTop").toInt(), 0) << "the reader stays put";
    // publicNewer gaining the class 'on' is the page's signal that unread lines arrived below the
    // view.
    EXPECT_TRUE(PumpUntil(
        [&] { return window.Evaluate("document.getElementById('publicNewer').classList.contains('on')").toBool(); },
        3000));
    browsertest::Pump(200);
    EXPECT_EQ(window.Evaluate("document.getElementById('public').scrollTop").toInt(), 0) << "and stays put";

    // A reader further up keeps his place while old lines leave above him.
    const QString topLine =
        "(function () { var b = document.getElementById('public'), r = b.getBoundingClientRect();"
        "  var e = document.elementFromPoint(r.left + 30, r.top + 40); e = e && e.closest('.lh-line');"
        "  return e ? e.textContent : ''; })()";
    window.Evaluate("document.getElementById('public').scrollTop = 4000; true");
    browsertest::Pump(300);
    QString reading = window.Evaluate(topLine).toString();
    std::vector<std::pair<int, std::string>> more;
    for (int i = 0; i < 100; ++i, ++sent) more.push_back({1, "<b>第" + std::to_string(sent) + "行</b>"});
    // These 100 lines push the area past 500 again, so older lines are removed above the reader.
    // The check requires that the same line still sits under the sample point, so the view must
    // shift by the height removed.
    Put(window, Batch(more), sent);
    browsertest::Pump(300);
    // A non-empty reading keeps the comparison from passing trivially on two empty strings.
    EXPECT_FALSE(reading.isEmpty());
    EXPECT_EQ(window.Evaluate(topLine).toString(), reading);

    // selfmsg adds to #own and also counts toward received, hence sent + 1.
    Put(window, "selfmsg(" + chat::JsString("<span>我的一行</span>") + ",'1')", sent + 1);
    EXPECT_EQ(window.Evaluate("document.getElementById('own').lastElementChild.textContent").toString(),
              QString::fromUtf8("我的一行"));
    // The marquee text carries an onerror payload. kInspect's window.pwned check catches it
    // running no matter where the strip sits, and the bold text must survive.
    Put(window, "marquee(" + chat::JsString("<b>跑马灯</b><img src=x onerror=window.pwned=9>") + ")", sent + 2);
    EXPECT_TRUE(window.Evaluate("document.getElementById('marquee').classList.contains('on')").toBool());
    EXPECT_EQ(window.Evaluate("document.querySelector('#marquee b').textContent").toString(),
              QString::fromUtf8("跑马灯"));
    browsertest::Pump(300);
    EXPECT_EQ(window.Evaluate(kInspect).toString().toStdString(), "");
    window.Close();
}

// Lines in pieces (frame, sender part, content, time) as the room writes chat lines, and markup that reaches
// beyond its own line: each line stays one line in its own area, every piece is cleaned, a piece seen before
// comes out as it did the first time.
TEST_F(ChatPage, PiecesAndBrokenMarkupStayInTheirOwnLine) {
    HostWindow window;
    Open(window, "iframe.html");
    // pieces() sends [kind, [frame, sender, content, time], 0], an array of pieces in the slot
    // where the other lines carry one string.
    const std::string frame = "<div class=\"be-filter\" style=\"margin-bottom:15px; \"></div>";
    const std::string sender = "<a class=\"name\" href=\"durryid://10002\">bob</a> 说：";
    auto pieces = [&](int kind, const std::string& content) {
        return "[" + std::to_string(kind) + ",[" + chat::JsString(frame) + "," + chat::JsString(sender) + "," +
               chat::JsString(content) + "," + chat::JsString("<span>(12:00:00)</span>") + "],0]";
    };
    // Besides the pieces lines, this mixes in lines whose markup stays open: a comment, stray
    // closing divs, a textarea and an unclosed b. Each must still end as one line in its own area.
    std::string items = pieces(1, "一") + "," + pieces(2, "<img src=x onerror=\"window.pwned=1\">二") + "," + "[1," +
                        chat::JsString("<!-- 三") + ",0]," + "[1," + chat::JsString("</div></div>四") + ",0]," + "[2," +
                        chat::JsString("<textarea>五") + ",0]," + "[1," + chat::JsString("<b>六") + ",0]," +
                        pieces(1, "七") + "," + pieces(2, "八");
    // Eight items make eight received on this fresh page.
    Put(window, "lhLines([" + items + "])", 8);
    browsertest::Pump(300);
    EXPECT_EQ(window.Evaluate(kInspect).toString().toStdString(), "");
    auto texts = [&](const char* area) {
        return window
            .Evaluate(QString("Array.prototype.map.call(document.getElementById('%1').children,"
                              "function (e) { return e.textContent; }).join('|')")
                          .arg(area))
            .toString();
    };
    // The empty entry between the two bars is the "<!-- 三" line, whose text vanished into the
    // comment, though the line itself remains. 二 in #own keeps its text while its img payload
    // goes.
    EXPECT_EQ(texts("public"), QString::fromUtf8("bob 说：一(12:00:00)||四|六|bob 说：七(12:00:00)"));
    EXPECT_EQ(texts("own"), QString::fromUtf8("bob 说：二(12:00:00)|五|bob 说：八(12:00:00)"));
    // Only the two kind-1 pieces lines in #public have a sender link, and it must sit inside the
    // be-filter frame.
    EXPECT_EQ(window.Evaluate("document.querySelectorAll('#public > .lh-line > .be-filter > a.name').length").toInt(),
              2)
        << "pieces go into the frame";

    // Open formatting in an otherwise whole batch ends with its line.
    Put(window,
        "lhLines([" + pieces(1, "<b><b><i><a href=\"durryid://1\">九") + "," + pieces(1, "十") + "," +
            pieces(2, "<font color=red><u>十一") + "," + pieces(2, "十二") + "])",
        12);
    // 九 opened two b tags, an i and a link. The last public line, 十, must hold none of them;
    // a.name is excluded because the sender link there is legitimate.
    EXPECT_EQ(window
                  .Evaluate("document.querySelectorAll('#public .lh-line:last-child b, #public .lh-line:last-child "
                            "i, #public .lh-line:last-child a:not(.name)').length")
                  .toInt(),
              0);
    // Likewise, 十一's open font and u must not reach 十二, the last line in #own.
    EXPECT_EQ(window
                  .Evaluate("document.querySelectorAll('#own .lh-line:last-child font, #own .lh-line:last-child "
                            "u').length")
                  .toInt(),
              0);
    // 九, second from the end, keeps both of its own b tags, so closing them affected only the next
    // line.
    EXPECT_EQ(window.Evaluate("document.querySelectorAll('#public .lh-line:nth-last-child(2) b').length").toInt(), 2);

    // A piece the page kept from an earlier batch, pushed out of its store while a big batch is cleaned.
    EXPECT_EQ(window
                  .Evaluate("(function () {"
                            "  var a = [], b = [];"
                            "  for (var i = 0; i < 600; ++i) a.push('<b>old' + i + '</b>');"
                            "  lhCleanLines(a);"
                            "  for (var j = 0; j < 600; ++j) b.push(['<div></div>', '<i>new' + j + '</i>']);"
                            "  b.push(['<div></div>', '<b>old100</b>'], []);"
                            "  var r = lhCleanLines(b);"
                            "  return r.length + ' ' + r[600].innerHTML + ' ' + r[601].outerHTML;"
                            "})()")
                  .toString()
                  .toStdString(),
              "602 <div><b>old100</b></div> <div class=\"lh-line\"></div>");
    window.Close();
}

// The horn page keeps 50 items, so after 60 renders the oldest survivor is item 10 (60 − 50).
TEST_F(ChatPage, HornPageKeepsTheNewest50Items) {
    HostWindow window;
    Open(window, "speaker.html", 420, 120);
    for (int i = 0; i < 60; ++i) {
        // The 60 render calls go out back to back with no pumping in between; completion is judged
        // only through lhStats.
        window.Evaluate(QString::fromStdString("render(" + chat::JsString("喇叭 " + std::to_string(i)) + "); true"));
    }
    // Equality rather than >= also fails if the page counted more items than were sent.
    ASSERT_TRUE(PumpUntil([&] { return window.Evaluate("window.lhStats.received").toInt() == 60; }, 8000));
    EXPECT_EQ(window.Evaluate("document.getElementById('items').childElementCount").toInt(), 50);
    EXPECT_EQ(window.Evaluate("document.getElementById('items').firstElementChild.textContent").toString(),
              QString::fromUtf8("喇叭 10"));
    // lhRender takes an array of items; both items here are hostile.
    window.Evaluate("lhRender(['<img src=x onerror=\"window.pwned=1\">', '<a href=\"javascript:x\">x</a>']); true");
    browsertest::Pump(300);
    // The check covers the whole document, not just #items: no payload ran, and neither an img nor
    // a link with an href is left anywhere.
    EXPECT_EQ(window.Evaluate("window.pwned === undefined && !document.querySelector('img, a[href]')").toBool(), true);
    window.Close();
}
