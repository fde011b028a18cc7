// The chat: the log that keeps its 120 most recent lines, and the message entry with its
// 50-byte limit, sent with Enter or the send button.

#include "board/BoardCtrl.h"
#include "chat/LinePictures.h"
#include "chat/LogEdit.h"
#include "chat/LogScrollBar.h"
#include "net/Datagram.h"
#include "support/LongLine.h"
#include "support/ShownWindowTest.h"
#include "ui/BoardDialog.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>

using namespace pebble;
using pebble::test::LongJapaneseLine;

namespace {

// The log's lines as it shows them.
QStringList Blocks(const CLogEdit &log)
{
    // Walks every block of the log's document in order, so the empty block after the last line
    // break is included: a log that holds "a\n" gives {"a", ""}.
    QStringList lines;
    for (QTextBlock b = log.document()->begin(); b.isValid(); b = b.next())
        lines << b.text();
    return lines;
}

// The viewport of a shown top-level edit as the screen shows it, where a grab would lay the
// ground itself first. The offscreen screen shows device pixels only at scale 1: elsewhere
// this is null for every edit, and only the grabs are compared.
QImage ViewportOnScreen(QPlainTextEdit &edit)
{
    // Pending paint events run first, so the screen shows the edit's latest painting before it is
    // grabbed.
    QApplication::processEvents();
    // Both edits in a comparison return a null image here, and the on-screen check then compares
    // two null images.
    if (edit.devicePixelRatioF() != 1)
        return {};
    // Grabs the whole top-level window from the screen. RGB32 gives both edits' images the same
    // format, so that they compare pixel for pixel.
    const QImage window = edit.screen()->grabWindow(edit.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    // The viewport sits inside the edit's frame. Mapping its origin to the edit's coordinates
    // gives the offset at which to crop it out of the window image.
    return window.copy(QRect(edit.viewport()->mapTo(&edit, QPoint(0, 0)), edit.viewport()->size()));
}

// A plain QPlainTextEdit set up as the log is, holding its text, the same size, shown: what
// the toolkit's own painting of the log's lines gives.
std::unique_ptr<QPlainTextEdit> PlainEditLike(const CLogEdit &log)
{
    // Every setting that affects painting is copied or matched from the log, so that any
    // difference in the grabs comes from how the log draws its lines.
    auto plain = std::make_unique<QPlainTextEdit>();
    plain->setReadOnly(true);
    plain->setLineWrapMode(QPlainTextEdit::NoWrap);
    // With both bars always on, the viewport keeps the log's size and the scroll ranges match, so
    // both edits can be scrolled to the same values.
    plain->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    plain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    plain->setTextInteractionFlags(log.textInteractionFlags());
    plain->setPalette(log.palette());
    plain->setFont(log.font());
    plain->setBackgroundVisible(false);
    // toPlainText carries the line breaks of the log's blocks. This includes a line received with
    // CR LF, which the log holds as two blocks, so the block counts agree.
    plain->setPlainText(log.toPlainText());
    plain->resize(log.size());
    plain->show();
    // Lets the new edit lay out and paint before the caller scrolls or grabs it.
    QApplication::processEvents();
    return plain;
}

// ---------------------------------------------------------------------------------------------
// The log on its own

class ChatLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every fixture in this file uses this same size. Showing the log gives it a layout, so
        // its scroll ranges and viewport exist.
        log.resize(228, 284);
        log.show();
    }

    void Fill(int lines, const char *prefix = "line ")
    {
        for (int i = 0; i < lines; ++i)
            log.AppendLine(prefix + std::to_string(i));
    }

    CLogEdit log;
};

TEST_F(ChatLog, StartsEmptyReadOnlyAndUnwrapped)
{
    EXPECT_TRUE(log.toPlainText().isEmpty());
    // LineCount counts the document's blocks, and a document always holds at least one block, even
    // when empty.
    EXPECT_EQ(log.LineCount(), 1) << "the empty line the log always counts";
    EXPECT_TRUE(log.isReadOnly());
    EXPECT_EQ(log.lineWrapMode(), QPlainTextEdit::NoWrap);
}

TEST_F(ChatLog, CountsTheEmptyLineAfterTheLastBreak)
{
    // AppendLine ends every line with a break. After one line the log holds that line and an empty
    // block, which makes 2.
    log.AppendLine("taro>hello");
    EXPECT_EQ(log.LineCount(), 2);
    EXPECT_EQ(log.toPlainText(), QStringLiteral("taro>hello\n"));
    log.AppendLine("");
    EXPECT_EQ(log.LineCount(), 3) << "an empty text is an empty line";
    EXPECT_EQ(Blocks(log), QStringList({"taro>hello", "", ""}));
}

TEST_F(ChatLog, KeepsTheNewestLinesDroppingTheTwoOldestWhenMoreThan120AreCounted)
{
    // 120 appended lines plus the empty block make 121. The first append beyond this makes the log
    // drop its two oldest lines.
    Fill(120);
    ASSERT_EQ(log.LineCount(), 121) << "120 lines of text and the empty one";
    ASSERT_EQ(Blocks(log).first(), QStringLiteral("line 0"));

    log.AppendLine("line 120");
    EXPECT_EQ(log.LineCount(), 120) << "119 lines of text remain";
    EXPECT_EQ(Blocks(log).first(), QStringLiteral("line 2"));
    EXPECT_EQ(Blocks(log).at(118), QStringLiteral("line 120"));

    // With 120 counted before the append, nothing is dropped and the count rises to 121. The count
    // then alternates between 120 and 121.
    log.AppendLine("line 121");
    EXPECT_EQ(log.LineCount(), 121) << "nothing removed: 120 lines of text";
    EXPECT_EQ(Blocks(log).first(), QStringLiteral("line 2"));

    log.AppendLine("line 122");
    EXPECT_EQ(log.LineCount(), 120);
    EXPECT_EQ(Blocks(log).first(), QStringLiteral("line 4"));
    EXPECT_EQ(Blocks(log).at(118), QStringLiteral("line 122"));
}

TEST_F(ChatLog, NeverHoldsMoreThan120LinesOfTextHoweverManyAreAdded)
{
    // Checked after every single append, so no moment at which the log holds more than 120 lines
    // of text goes unnoticed.
    for (int i = 0; i < 1000; ++i) {
        log.AppendLine("x" + std::to_string(i));
        ASSERT_LE(log.LineCount(), 121) << "after " << i;
    }
    // The newest line of text is the second-to-last block, because the last block is the empty
    // one.
    EXPECT_EQ(Blocks(log).at(Blocks(log).size() - 2), QStringLiteral("x999"));
}

TEST_F(ChatLog, AReceivedLineWithCrLfTakesTwoLinesAndRemovalCountsLinesNotMessages)
{
    log.AppendLine("one");
    // Only the CR LF pair splits the line. The log then holds "one", the two halves and the empty
    // block, so 4 are counted.
    log.AppendLine("taro>first\r\nsecond");
    EXPECT_EQ(log.LineCount(), 4);
    EXPECT_EQ(Blocks(log), QStringList({"one", "taro>first", "second", ""}));

    // 1 + 2 + 117 = 120 lines of text. The next append drops the two oldest blocks, whatever
    // message they came from.
    Fill(117); // 120 lines of text now
    ASSERT_EQ(log.LineCount(), 121);
    log.AppendLine("newest");
    // "one" and the first half of the two-line message go; its second half stays.
    EXPECT_EQ(Blocks(log).first(), QStringLiteral("second"));
    EXPECT_EQ(log.LineCount(), 120);
}

TEST_F(ChatLog, ALoneCrOrLfDoesNotBreakTheLine)
{
    // A CR alone and an LF alone both stay inside the one block, so only the text line and the
    // empty block are counted.
    log.AppendLine("a\rb\nc");
    EXPECT_EQ(log.LineCount(), 2);
}

TEST_F(ChatLog, ShowsCodePage932TextAndReplacesBytesThatDoNotDecode)
{
    // The bytes are decoded as code page 932. The second line ends in a single byte that cannot be
    // decoded, which shows as one U+FFFD after "bad>".
    log.AppendLine("\x82\xBD\x82\xEB\x82\xA4>\x81\x9C [3][15]");
    log.AppendLine("bad>\x82");
    EXPECT_EQ(Blocks(log).at(0), QStringLiteral("たろう>● [3][15]"));
    EXPECT_EQ(Blocks(log).at(1), QStringLiteral("bad>") + QChar(0xFFFD));
}

TEST_F(ChatLog, ShowsMarkupAsPlainText)
{
    // The text is taken as plain text, so tags and entities stay as typed, character for
    // character.
    log.AppendLine("<b>bold</b> &amp;");
    EXPECT_EQ(Blocks(log).at(0), QStringLiteral("<b>bold</b> &amp;"));
}

TEST_F(ChatLog, ScrollsTheNewestLineIntoView)
{
    // Whether the newest line of text stands wholly inside the log's window.
    auto newestVisible = [this] {
        QApplication::processEvents();
        // lastBlock is the empty block after the final break, so previous() is the newest line of
        // text. The rectangle of a cursor at its start must lie inside the viewport.
        const QTextBlock newest = log.document()->lastBlock().previous();
        const QRect where = log.cursorRect(QTextCursor(newest));
        return log.viewport()->rect().contains(where);
    };
    Fill(60);
    // Without a vertical range the line would always be visible, and the test would prove nothing.
    ASSERT_GT(log.verticalScrollBar()->maximum(), 0) << "the log should be longer than its window";
    EXPECT_TRUE(newestVisible());
    // also after the user scrolled away, and once the log is full and drops lines
    log.verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    ASSERT_FALSE(newestVisible());
    // These appends push the log past its limit, so the newest line must be scrolled into view
    // even while old lines are being dropped.
    Fill(100, "more ");
    EXPECT_TRUE(newestVisible());
    EXPECT_EQ(log.document()->lastBlock().previous().text(), QStringLiteral("more 99"));
}

// The log draws only the glyphs in view; what it shows must be what the toolkit's own
// painting of the same text shows, wherever the log is scrolled.
TEST_F(ChatLog, ShowsLongLinesAsTheToolkitWouldWhereverScrolled)
{
    // Long lines among short ones, and short ones with tabs, control bytes, half-width
    // katakana and bytes that do not decode.
    const std::string odd[] = {"taro>a\tb\t\tc", "taro>\x01\x7f\x1b[0m", "taro>\xB1\xB2\xB3 \x82", "taro>  x  "};
    // Every third line is long. The others are short and carry one of the odd tails in turn. 130
    // appends overfill the log, so its oldest lines have already been dropped.
    for (int i = 0; i < 130; ++i)
        log.AppendLine(i % 3 ? "taro>line " + std::to_string(i) + odd[i % 4] : LongJapaneseLine(i, i % 2 == 0));
    const std::unique_ptr<QPlainTextEdit> plainEdit = PlainEditLike(log);
    QPlainTextEdit &plain = *plainEdit;
    // The same block count shows that the plain edit holds the same lines as the log, including
    // those split at CR LF.
    ASSERT_EQ(plain.document()->blockCount(), log.document()->blockCount());
    // The horizontal range must be far wider than the viewport, so that the horizontal positions
    // below land deep inside long lines.
    ASSERT_GT(log.horizontalScrollBar()->maximum(), 5000) << "lines far wider than the log";

    struct Where {
        const char *name;
        // across and down are fractions, from 0 to 1, of each bar's maximum.
        double across, down; // share of each scroll bar's range
    };
    for (const Where where : {Where{"bottom left", 0, 1}, Where{"top left", 0, 0}, Where{"middle", 0.5, 0.37},
                              Where{"bottom right", 1, 1}, Where{"a few pixels in", 0.0007, 0.8}}) {
        SCOPED_TRACE(where.name);
        for (QPlainTextEdit *edit : {static_cast<QPlainTextEdit *>(&log), &plain}) {
            // The value is truncated to an int: with a maximum of 10000, a share of 0.0007 gives 7
            // pixels, which is the "a few pixels in" case.
            for (auto [bar, share] : {std::pair{edit->horizontalScrollBar(), where.across},
                                      std::pair{edit->verticalScrollBar(), where.down}})
                bar->setValue(static_cast<int>(bar->maximum() * share));
        }
        QApplication::processEvents();
        // Both edits were given the same shares of equal ranges, so their bars must stand at the
        // same values. Otherwise the grabs would differ for that reason alone.
        ASSERT_EQ(log.horizontalScrollBar()->value(), plain.horizontalScrollBar()->value());
        ASSERT_EQ(log.verticalScrollBar()->value(), plain.verticalScrollBar()->value());
        const QImage shown = log.viewport()->grab().toImage();
        const QImage expected = plain.viewport()->grab().toImage();
        EXPECT_EQ(shown, expected);
        // A second grab of the log must give the same image as the first.
        EXPECT_EQ(log.viewport()->grab().toImage(), expected) << "painted again";
        EXPECT_EQ(ViewportOnScreen(log), ViewportOnScreen(plain)) << "on screen";
        // not a blank window either
        int dark = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                dark += qGray(shown.pixel(x, y)) < 128;
        EXPECT_GT(dark, 100);
    }

    // Lines added while the log is shown move the lines drawn before up by one or two.
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        // Odd steps add a short line, even steps a long one. Each append beyond the limit also
        // drops old lines, so the drawn lines shift by one or two.
        const std::string line = i % 2 ? "taro>more " + std::to_string(i) : LongJapaneseLine(500 + i, i % 4 == 0);
        log.AppendLine(line);
        // Setting the plain edit's text again keeps it in step with the log, including the lines
        // the log dropped.
        plain.setPlainText(log.toPlainText());
        for (QPlainTextEdit *edit : {static_cast<QPlainTextEdit *>(&log), &plain}) {
            // On step 3 both edits stand 40 pixels across, so the shifted lines are also compared
            // away from the left edge.
            edit->horizontalScrollBar()->setValue(i == 3 ? 40 : 0);
            edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
        }
        QApplication::processEvents();
        EXPECT_EQ(log.viewport()->grab().toImage(), plain.viewport()->grab().toImage());
        EXPECT_EQ(ViewportOnScreen(log), ViewportOnScreen(plain)) << "on screen";
    }

    // Disabled, the text turns grey, and back.
    for (const bool enabled : {false, true}) {
        SCOPED_TRACE(enabled ? "enabled again" : "disabled");
        // Disabling switches both edits to the palette's disabled group. Enabling them again must
        // bring the normal colours back.
        log.setEnabled(enabled);
        plain.setEnabled(enabled);
        QApplication::processEvents();
        EXPECT_EQ(log.viewport()->grab().toImage(), plain.viewport()->grab().toImage());
        EXPECT_EQ(ViewportOnScreen(log), ViewportOnScreen(plain)) << "on screen";
    }

    // Focused, with the caret at the end of the text, and with a selection.
    plain.moveCursor(QTextCursor::End);
    // Filled inside focusedImage, because it returns only the grab. Entries are keyed by edit, so
    // the order in which EXPECT_EQ evaluates its two calls does not matter.
    std::map<const QPlainTextEdit *, QImage> onScreen; // taken while each is focused
    auto focusedImage = [&onScreen](QPlainTextEdit &edit) {
        // The edit's window is shown active before setFocus, and hasFocus then confirms that focus
        // really arrived.
        pebble::test::ShowActive(edit);
        edit.setFocus();
        QApplication::processEvents();
        EXPECT_TRUE(edit.hasFocus());
        // Scrolled again after taking focus, so both edits show the caret's end of the text from
        // the left edge.
        edit.horizontalScrollBar()->setValue(0);
        edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum());
        QApplication::processEvents();
        onScreen[&edit] = ViewportOnScreen(edit);
        return edit.viewport()->grab().toImage();
    };
    EXPECT_EQ(focusedImage(log), focusedImage(plain)) << "the caret at the end";
    EXPECT_EQ(onScreen[&log], onScreen[&plain]) << "the caret at the end, on screen";
    for (QPlainTextEdit *edit : {static_cast<QPlainTextEdit *>(&log), &plain}) {
        // Block 110 exists because the log holds about 120 blocks. Moving three blocks on with the
        // anchor kept selects across three lines.
        QTextCursor cursor(edit->document()->findBlockByNumber(110));
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, 3);
        edit->setTextCursor(cursor);
    }
    EXPECT_EQ(focusedImage(log), focusedImage(plain)) << "a selection";
    EXPECT_EQ(onScreen[&log], onScreen[&plain]) << "a selection, on screen";
}

// The log keeps pictures of the lines it drew; a new font or colour must show at once.
TEST_F(ChatLog, ShowsANewFontOrColourAsTheToolkitWould)
{
    // 30 lines do not fill the log, so no line is dropped while the font and colour are compared.
    for (int i = 0; i < 30; ++i)
        log.AppendLine(i % 2 ? "taro>line " + std::to_string(i) : LongJapaneseLine(i));
    const std::unique_ptr<QPlainTextEdit> plain = PlainEditLike(log);
    for (QPlainTextEdit *edit : {static_cast<QPlainTextEdit *>(&log), plain.get()})
        edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
    QApplication::processEvents();
    ASSERT_EQ(log.viewport()->grab().toImage(), plain->viewport()->grab().toImage()) << "as first shown";

    QFont other = log.font();
    // Whatever the log's family is, the other of the two names is chosen, so the font always
    // changes.
    other.setFamily(other.family() == QStringLiteral("IPAGothic") ? QStringLiteral("IPAPGothic")
                                                                  : QStringLiteral("IPAGothic"));
    QPalette red = log.palette();
    red.setColor(QPalette::Text, QColor(200, 0, 0));
    struct Change {
        const char *what;
        std::function<void(QPlainTextEdit &)> apply;
    };
    for (const Change &change : {Change{"another font", [&](QPlainTextEdit &e) { e.setFont(other); }},
                                 Change{"red", [&](QPlainTextEdit &e) { e.setPalette(red); }}}) {
        SCOPED_TRACE(change.what);
        // Taken from the log before the change, so that it can be compared with the image after
        // it.
        const QImage before = log.viewport()->grab().toImage();
        for (QPlainTextEdit *edit : {static_cast<QPlainTextEdit *>(&log), plain.get()}) {
            change.apply(*edit);
            // A new font changes line heights and so the scroll range. Both edits are sent to the
            // bottom again to keep their views aligned.
            edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
        }
        QApplication::processEvents();
        const QImage after = log.viewport()->grab().toImage();
        // If the kept pictures of lines were reused after the change, the image would not change.
        EXPECT_NE(after, before) << "the change shows nowhere";
        EXPECT_EQ(after, plain->viewport()->grab().toImage());
    }
}

TEST_F(ChatLog, KeepsAWhiteBackgroundAlthoughReadOnly)
{
    // The one short line sits at the top left, so the bottom-right corner and the centre show only
    // the ground.
    log.AppendLine("x");
    const QImage image = log.viewport()->grab().toImage();
    ASSERT_FALSE(image.isNull());
    // Five pixels in from the corner, to stay clear of the viewport's edge.
    EXPECT_EQ(QColor(image.pixel(image.width() - 5, image.height() - 5)), QColor(Qt::white));
    EXPECT_EQ(QColor(image.pixel(image.width() / 2, image.height() / 2)), QColor(Qt::white));
}

// ---------------------------------------------------------------------------------------------
// The log's scroll bars repaint only when what they show changes

class LogScrollBars : public ::testing::Test {
protected:
    void SetUp() override
    {
        log.resize(228, 284);
        log.show();
        QApplication::processEvents();
    }

    // What the toolkit's own scroll bar in the same window, with the same settings, draws.
    QImage ToolkitBar(const QScrollBar &bar)
    {
        // A child of the log, so it draws with the log's style. It stays hidden so that it never
        // appears in the screen grab, and only grab() renders it.
        QScrollBar plain(bar.orientation(), &log);
        plain.hide();
        plain.setPalette(bar.palette());
        plain.setFont(bar.font());
        plain.setEnabled(bar.isEnabled());
        plain.resize(bar.size());
        plain.setRange(bar.minimum(), bar.maximum());
        plain.setPageStep(bar.pageStep());
        plain.setSingleStep(bar.singleStep());
        plain.setValue(bar.value());
        // Same format as the screen image it is compared with.
        return plain.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Each bar as the screen shows it must be what the toolkit's bar would show now.
    void ExpectBarsUpToDate()
    {
        QApplication::processEvents();
        // One grab of the window serves both bars. Each bar is cut out at its offset, which mapTo
        // reckons through its container.
        const QImage screen = log.screen()->grabWindow(log.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        for (QScrollBar *bar : {log.verticalScrollBar(), log.horizontalScrollBar()}) {
            // The bar's size comes straight from the bar, so the crop and ToolkitBar's image have
            // the same size.
            const QImage shown = screen.copy(QRect(bar->mapTo(&log, QPoint(0, 0)), bar->size()));
            EXPECT_EQ(shown, ToolkitBar(*bar))
                << (bar->orientation() == Qt::Vertical ? "vertical" : "horizontal") << " bar, range " << bar->minimum()
                << "-" << bar->maximum() << ", at " << bar->value();
        }
    }

    CLogEdit log;
};

TEST_F(LogScrollBars, ShowWhatTheyStandForAfterEveryChange)
{
    // Checked before any line is added, with the log empty and both ranges at zero.
    ExpectBarsUpToDate();
    // Short lines until the log is full and beyond: the slider shrinks, then keeps its size.
    for (int i = 0; i < 130; ++i) {
        SCOPED_TRACE("short line " + std::to_string(i));
        log.AppendLine("taro>line " + std::to_string(i));
        ExpectBarsUpToDate();
    }
    // Long lines: the horizontal range grows with the first, then holds.
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE("long line " + std::to_string(i));
        log.AppendLine(LongJapaneseLine(i, i % 2 == 0));
        ExpectBarsUpToDate();
    }
    // Moved by hand, then a line arrives.
    log.horizontalScrollBar()->setValue(log.horizontalScrollBar()->maximum() / 2);
    // Moving the bars by hand changes only their values, which is a case of its own.
    log.verticalScrollBar()->setValue(3);
    ExpectBarsUpToDate();
    log.AppendLine("taro>after scrolling");
    ExpectBarsUpToDate();
    // Everything shorter than the log is wide: the horizontal range shrinks to nothing.
    for (int i = 0; i < 130; ++i)
        log.AppendLine("taro>short again " + std::to_string(i));
    ExpectBarsUpToDate();
    // Other sizes, and disabled.
    log.resize(300, 150);
    ExpectBarsUpToDate();
    log.AppendLine(LongJapaneseLine(99));
    ExpectBarsUpToDate();
    // A disabled bar draws differently, and ToolkitBar copies the enabled state.
    log.setEnabled(false);
    ExpectBarsUpToDate();
}

TEST_F(LogScrollBars, AFullLogRepaintsNeitherBarForLinesThatLeaveItAsItWas)
{
    // Appends long lines until LineCount exceeds kMaxLines, so the log is full and its horizontal
    // range has been set by long lines.
    for (int i = 0; log.LineCount() <= CLogEdit::kMaxLines; ++i)
        log.AppendLine(LongJapaneseLine(i));
    QApplication::processEvents();
    struct PaintCount : QObject {
        int paints = 0;
        // Counts paint events without consuming them (returning false), so the bar still paints
        // whenever it is asked to.
        bool eventFilter(QObject *, QEvent *event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } horizontal;
    log.horizontalScrollBar()->installEventFilter(&horizontal);
    // Recorded before the further appends. The asserts after the loop prove that these lines left
    // the range and value unchanged, so the zero paint count is meaningful.
    const int range = log.horizontalScrollBar()->maximum();
    for (int i = 0; i < 20; ++i) {
        log.AppendLine(LongJapaneseLine(1000 + i));
        QApplication::processEvents();
    }
    ASSERT_EQ(log.horizontalScrollBar()->maximum(), range) << "the lines were meant to leave the bar as it was";
    ASSERT_EQ(log.horizontalScrollBar()->value(), 0);
    EXPECT_EQ(horizontal.paints, 0);
}

// The scroll area lays its bars out again only where they come and go. Each layout raises each
// bar's container above the other, which the containers hear as a change of stacking order.
struct Stacking : QObject {
    // Counts how often the container heard that its stacking order changed. The event is passed
    // on.
    int changes = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        changes += event->type() == QEvent::ZOrderChange;
        return false;
    }
};

// A style whose scroll bars show only while there is something to scroll (transient bars).
class TransientBarsStyle final : public QProxyStyle {
public:
    // Fusion draws everything as usual. Only the transient-scroll-bar hint below is answered
    // differently.
    TransientBarsStyle() : QProxyStyle(QStringLiteral("Fusion")) {}
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *data) const override
    {
        // A nonzero answer makes the scroll bars show only while there is something to scroll.
        if (hint == SH_ScrollBar_Transient)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

TEST(ScrollAreaLayout, AlwaysShownBarsAreNotLaidOutAgainWhenTheRangeChangesButTransientOnesStillComeAndGo)
{
    struct Case {
        // transient selects the style above. laidOutOnlyWhenComingAndGoing installs
        // LayOutBarsOnlyWhenTheyComeAndGo. layoutsExpected states whether any change of stacking
        // order must be seen.
        bool transient, laidOutOnlyWhenComingAndGoing;
        bool layoutsExpected;
    };
    for (const Case c :
         {Case{false, false, true}, Case{false, true, false}, Case{true, false, true}, Case{true, true, true}}) {
        SCOPED_TRACE(testing::Message() << (c.transient ? "transient bars" : "bars always shown")
                                        << (c.laidOutOnlyWhenComingAndGoing ? ", laid out only as they come and go"
                                                                            : ", as the toolkit lays them out"));
        // Declared before the edit, so it is destroyed after it and outlives the widgets that use
        // it.
        TransientBarsStyle transient;
        QPlainTextEdit edit;
        edit.setLineWrapMode(QPlainTextEdit::NoWrap);
        edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        edit.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        if (c.transient) {
            // The style is set on the edit and on each bar, because each of them reads the hint
            // for itself.
            for (QWidget *w : {static_cast<QWidget *>(&edit), static_cast<QWidget *>(edit.verticalScrollBar()),
                               static_cast<QWidget *>(edit.horizontalScrollBar())})
                w->setStyle(&transient);
        }
        if (c.laidOutOnlyWhenComingAndGoing) {
            // Returns false when the hook it needs was not found. The case then stops, because its
            // counts would mean nothing.
            ASSERT_TRUE(LayOutBarsOnlyWhenTheyComeAndGo(edit)) << "the scroll area's own reaction was not found";
        }
        edit.resize(228, 284);
        edit.show();
        QApplication::processEvents();
        // With nothing to scroll, transient bars hide even though the policy is ScrollBarAlwaysOn.
        EXPECT_EQ(edit.verticalScrollBar()->isVisible(), !c.transient) << "with nothing to scroll";

        Stacking stacking;
        // The filter goes on each bar's parent, its container, which is where the change of
        // stacking order arrives.
        for (QScrollBar *bar : {edit.verticalScrollBar(), edit.horizontalScrollBar()})
            bar->parentWidget()->installEventFilter(&stacking);
        for (int i = 0; i < 40; ++i) {
            // Events are processed after every line, so each step of the range's growth reaches
            // the scroll area separately.
            edit.appendPlainText(QStringLiteral("line ") + QString::number(i));
            QApplication::processEvents();
        }
        ASSERT_GT(edit.verticalScrollBar()->maximum(), 0) << "the lines were meant to need scrolling";
        EXPECT_TRUE(edit.verticalScrollBar()->isVisible());
        if (c.layoutsExpected) {
            EXPECT_GT(stacking.changes, 0);
        } else {
            EXPECT_EQ(stacking.changes, 0);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The pictures of the log's lines

CLinePictures::Key AKey(int serial)
{
    // Every field not set here keeps the Key's default, so each change in the test below differs
    // from this key in exactly one field.
    CLinePictures::Key key;
    key.serial = serial;
    key.width = 40;
    key.height = 10;
    key.ink = qRgb(0, 0, 0);
    key.ground = qRgb(255, 255, 255);
    key.font = QApplication::font();
    return key;
}

TEST(LinePictures, DrawsAPictureOnceForItsKeyAndAnewForAnyOtherKey)
{
    CLinePictures pictures;
    int drawn = 0;
    // Counts the calls and draws a single point, so the ink can be checked at (3, 4) and the
    // ground anywhere else.
    const auto draw = [&drawn](QPainter &painter) {
        ++drawn;
        painter.drawPoint(3, 4);
    };
    const CLinePictures::Key key = AKey(7);
    // The picture is width by height, 40 by 10, drawn with the key's ink on its ground.
    const QImage image = pictures.Picture(key, draw).toImage();
    EXPECT_EQ(image.size(), QSize(40, 10));
    EXPECT_EQ(image.pixel(3, 4), qRgb(0, 0, 0)) << "drawn with the ink";
    EXPECT_EQ(image.pixel(5, 5), qRgb(255, 255, 255)) << "on the ground";
    // The same key again finds the kept picture, so draw is not called a second time.
    pictures.Picture(key, draw);
    EXPECT_EQ(drawn, 1);

    QFont bold = key.font;
    bold.setBold(true);
    struct Change {
        const char *what;
        std::function<void(CLinePictures::Key &)> apply;
    };
    for (const Change &change : {
             // One case for each field of the key. Changing any one of them must make the picture
             // be drawn again.
             Change{"another line", [](CLinePictures::Key &k) { k.serial = 8; }},
             Change{"the line's second part", [](CLinePictures::Key &k) { k.line = 1; }},
             Change{"scrolled", [](CLinePictures::Key &k) { k.x = -12; }},
             Change{"wider", [](CLinePictures::Key &k) { k.width = 41; }},
             Change{"taller", [](CLinePictures::Key &k) { k.height = 11; }},
             Change{"another pixel ratio", [](CLinePictures::Key &k) { k.ratio = 2; }},
             Change{"grey", [](CLinePictures::Key &k) { k.ink = qRgb(109, 109, 109); }},
             Change{"another ground", [](CLinePictures::Key &k) { k.ground = qRgb(250, 250, 250); }},
             Change{"bold", [&bold](CLinePictures::Key &k) { k.font = bold; }},
         }) {
        // Copied from the original key each time, so only this one change sets it apart.
        CLinePictures::Key other = key;
        change.apply(other);
        drawn = 0;
        pictures.Picture(other, draw);
        EXPECT_EQ(drawn, 1) << change.what;
    }
}

TEST(LinePictures, ARepaintThatLeavesMoreThan64DropsThoseItDidNotShow)
{
    CLinePictures pictures;
    int drawn = 0;
    // Draws nothing and only counts the calls, because only how many pictures had to be drawn
    // matters here.
    const auto draw = [&drawn](QPainter &) { ++drawn; };
    // Shows the lines [from, to) in one repaint; returns how many had to be drawn.
    auto repaint = [&](int from, int to) {
        drawn = 0;
        for (int serial = from; serial < to; ++serial)
            pictures.Picture(AKey(serial), draw);
        // Closes the repaint. Pictures not used since the previous EndRepaint count as not shown.
        pictures.EndRepaint();
        return drawn;
    };
    // The first repaint draws all 40 pictures.
    EXPECT_EQ(repaint(0, 40), 40);
    EXPECT_EQ(repaint(40, 64), 24);
    // 40 + 24 = 64 are held, which is not more than 64, so the 40 not shown in the last repaint
    // are kept.
    EXPECT_EQ(pictures.Count(), 64u) << "64 are kept, shown or not";
    EXPECT_EQ(repaint(0, 64), 0);
    // 64 + 10 = 74 are held, more than 64, so the 64 not shown in this repaint are dropped and
    // only serials 100 to 109 remain.
    EXPECT_EQ(repaint(100, 110), 10);
    EXPECT_EQ(pictures.Count(), 10u) << "74 were held: those of the last repaint remain";
    EXPECT_EQ(repaint(100, 110), 0);
    // Serial 0 was dropped two repaints ago, so it has to be drawn again.
    EXPECT_EQ(repaint(0, 1), 1);
}

// ---------------------------------------------------------------------------------------------
// The log under a dark colour scheme

// What a dark theme (Breeze Dark, qt6ct, a palette handed to Qt) gives every widget: light
// text and selections on dark grounds.
QPalette DarkPalette(QColor text)
{
    // The constructor derives every role from the window colour. The loop then sets the roles the
    // log draws with, in every group.
    QPalette dark(QColor(49, 54, 59));
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        dark.setColor(group, QPalette::Window, QColor(49, 54, 59));
        dark.setColor(group, QPalette::Base, QColor(35, 38, 41));
        dark.setColor(group, QPalette::Text, text);
        dark.setColor(group, QPalette::WindowText, text);
        dark.setColor(group, QPalette::PlaceholderText, text.darker(120));
        // A light highlight under near-white highlighted text. With this palette as it stands,
        // selected text could not be read, which ExpectReadableOnWhite rules out for the log.
        dark.setColor(group, QPalette::Highlight, QColor(230, 230, 230));
        dark.setColor(group, QPalette::HighlightedText, QColor(252, 252, 252));
    }
    // Set after the loop so that it overrides the disabled text colour set inside it.
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(160, 160, 160));
    return dark;
}

class ChatLogUnderADarkTheme : public ::testing::Test {
protected:
    // Set before each test. Each log made afterwards starts under the dark palette.
    void SetUp() override { QApplication::setPalette(DarkPalette(QColor(239, 240, 241))); }
    void TearDown() override
    {
        // The style is set back only if a test changed it, so fixtures that never change it leave
        // the style object alone.
        if (QApplication::style()->name() != m_style)
            QApplication::setStyle(m_style);
        // m_saved was read when the fixture was built, before SetUp changed the palette, so this
        // restores the application's palette from before the test.
        QApplication::setPalette(m_saved);
        QApplication::processEvents();
    }

    // The colours the log draws with, in every group, are the ones a white ground needs.
    static void ExpectReadableOnWhite(const CLogEdit &log)
    {
        const QPalette pal = log.palette();
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            SCOPED_TRACE(testing::Message() << "colour group " << group);
            EXPECT_EQ(pal.color(group, QPalette::Base), QColor(Qt::white));
            // The text must be dark, lightness under 128 of 255, to be read on the white ground.
            EXPECT_LT(pal.color(group, QPalette::Text).lightness(), 128);
            EXPECT_LT(pal.color(group, QPalette::WindowText).lightness(), 128);
            EXPECT_LT(pal.color(group, QPalette::PlaceholderText).lightness(), 160);
            // Highlight and highlighted text must differ by more than 100 in lightness. The
            // highlight must stay under 200, so that the selection shows on white.
            EXPECT_GT(std::abs(pal.color(group, QPalette::Highlight).lightness() -
                               pal.color(group, QPalette::HighlightedText).lightness()),
                      100)
                << "the selected text must stand out from the selection";
            EXPECT_LT(pal.color(group, QPalette::Highlight).lightness(), 200)
                << "the selection must stand out from the white ground";
        }
    }

    // The darkest pixel of the log's window with a few lines of text in it.
    static int DarkestGrey(CLogEdit &log)
    {
        QApplication::processEvents();
        const QImage image = log.viewport()->grab().toImage();
        // Starts at white, 255. A viewport showing only the white ground therefore returns 255.
        int darkest = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                darkest = std::min(darkest, qGray(image.pixel(x, y)));
        return darkest;
    }

private:
    QPalette m_saved = QApplication::palette();
    QString m_style = QApplication::style()->name();
};

TEST_F(ChatLogUnderADarkTheme, DrawsDarkTextOnWhiteWhetherTheThemeCameFirstOrChangedLater)
{
    CLogEdit log;
    log.resize(228, 284);
    log.show();
    log.AppendLine("\x81\xA1\x81\xA1\x81\xA1 MMMM"); // ■■■ MMMM
    ExpectReadableOnWhite(log);
    // Under 80 means text was actually drawn dark, not just that the palette says so.
    EXPECT_LT(DarkestGrey(log), 80) << "the text is drawn dark";

    // The theme changes while the program runs.
    QApplication::setPalette(DarkPalette(QColor(200, 255, 200)));
    QApplication::processEvents();
    ExpectReadableOnWhite(log);
    EXPECT_LT(DarkestGrey(log), 80);

    // and a selection stays readable: the highlight is not white and its text not dark
    log.selectAll();
    ExpectReadableOnWhite(log);
    log.moveCursor(QTextCursor::End);

    // The style changes too, with the dark palette in place.
    ASSERT_NE(QApplication::setStyle(QStringLiteral("Windows")), nullptr);
    // Set again after the style change, so the dark palette is in place under the new style.
    QApplication::setPalette(DarkPalette(QColor(239, 240, 241)));
    QApplication::processEvents();
    ExpectReadableOnWhite(log);
    EXPECT_LT(DarkestGrey(log), 80);
}

TEST_F(ChatLogUnderADarkTheme, TheWindowsLogIsDarkOnWhiteToo)
{
    CBoardDialog window;
    pebble::test::ShowActive(window);
    const char line[] = "hanako>MMMM";
    // sizeof counts the terminating NUL, so the message handed to the window includes it.
    window.OnPeerMessage(MSG_CHAT, reinterpret_cast<const std::uint8_t *>(line), sizeof line);
    ExpectReadableOnWhite(window.Log());
    EXPECT_LT(DarkestGrey(window.Log()), 80);
    // A white text colour, which is unreadable on white, must still leave the log's own colours
    // dark.
    QApplication::setPalette(DarkPalette(QColor(255, 255, 255)));
    QApplication::processEvents();
    ExpectReadableOnWhite(window.Log());
}

// ---------------------------------------------------------------------------------------------
// Sending from the main window

class Chat : public pebble::test::ShownWindowTest {
protected:
    // The display name under which typed messages are logged, as "Taro>".
    Chat() : ShownWindowTest("Taro") {}

    void SetUp() override
    {
        ShownWindowTest::SetUp();
        // The base SetUp may stop with a fatal failure before the window exists. Returning here
        // keeps the code below from using it.
        if (HasFatalFailure())
            return;
        entry = &window->MessageEdit();
        entry->setFocus();
    }

    QStringList LogLines() const
    {
        // The log's last block is the empty one after the last break. Dropping it leaves only the
        // lines of text.
        QStringList lines = Blocks(window->Log());
        lines.removeLast();
        return lines;
    }

    // Types `text` one character at a time, as key presses.
    void Type(const QString &text)
    {
        // Each code point is one key click carrying its text, so the entry judges each character
        // on its own as it arrives. toUcs4 keeps a surrogate pair together as one character.
        for (const uint ch : text.toUcs4())
            QTest::sendKeyEvent(QTest::Click, entry, Qt::Key_unknown,
                                QString::fromUcs4(reinterpret_cast<const char32_t *>(&ch), 1), Qt::NoModifier);
    }

    QLineEdit *entry = nullptr;
};

TEST_F(Chat, EnterSendsTheMessageUnderTheDisplayNameAndEmptiesTheEntry)
{
    Type(QStringLiteral("hello"));
    QTest::keyClick(entry, Qt::Key_Return);
    EXPECT_EQ(LogLines(), QStringList{QStringLiteral("Taro>hello")});
    EXPECT_TRUE(entry->text().isEmpty());
    // Focus stays in the entry, so the user can type the next message straight away.
    EXPECT_EQ(QApplication::focusWidget(), entry);
}

TEST_F(Chat, TheSendButtonSendsToo)
{
    Type(QStringLiteral("こんにちは"));
    QTest::mouseClick(window->GetDlgItem(IDC_SEND), Qt::LeftButton);
    EXPECT_EQ(LogLines(), QStringList{QStringLiteral("Taro>こんにちは")});
    EXPECT_TRUE(entry->text().isEmpty());
}

TEST_F(Chat, AnEmptyMessageSendsAndLogsNothing)
{
    QTest::keyClick(entry, Qt::Key_Return);
    // Both Return and the keypad's Enter are tried, and then the button, all with an empty entry.
    QTest::keyClick(entry, Qt::Key_Enter);
    QTest::mouseClick(window->GetDlgItem(IDC_SEND), Qt::LeftButton);
    EXPECT_TRUE(LogLines().isEmpty());
    // Only the empty block: nothing was appended, not even an empty line.
    EXPECT_EQ(window->Log().LineCount(), 1);
}

TEST_F(Chat, AMessageOfBlanksOnlyIsSentAsTyped)
{
    Type(QStringLiteral("   "));
    QTest::keyClick(entry, Qt::Key_Return);
    // The blanks are not trimmed, and the message is not treated as empty.
    EXPECT_EQ(LogLines(), QStringList{QStringLiteral("Taro>   ")});
}

TEST_F(Chat, MessagesFollowOneAnotherInTheLog)
{
    for (const char *m : {"one", "two", "three"}) {
        Type(QString::fromLatin1(m));
        QTest::keyClick(entry, Qt::Key_Return);
    }
    EXPECT_EQ(LogLines(), QStringList({"Taro>one", "Taro>two", "Taro>three"}));
}

TEST_F(Chat, TheEntryTakesFiftyAsciiBytesAndRefusesTheFiftyFirst)
{
    // 50 ASCII characters take 50 bytes, so the byte limit is reached exactly.
    Type(QString(50, QLatin1Char('a')));
    EXPECT_EQ(entry->text().size(), 50);
    Type(QStringLiteral("b"));
    EXPECT_EQ(entry->text(), QString(50, QLatin1Char('a')));
}

TEST_F(Chat, TheEntryTakesTwentyFiveJapaneseCharactersAndRefusesTheTwentySixth)
{
    // Each of these takes two bytes, so 25 of them make exactly 50.
    const QString twentyFive(25, QChar(0x3042)); // あ
    Type(twentyFive);
    EXPECT_EQ(entry->text(), twentyFive);
    Type(QStringLiteral("い"));
    EXPECT_EQ(entry->text(), twentyFive) << "a 26th double-byte character would be byte 51 and 52";
    Type(QStringLiteral("a"));
    EXPECT_EQ(entry->text(), twentyFive) << "no byte is left";
    QTest::keyClick(entry, Qt::Key_Return);
    EXPECT_EQ(LogLines(), QStringList{QStringLiteral("Taro>") + twentyFive});
}

TEST_F(Chat, TheEntryRefusesADoubleByteCharacterWithOnlyOneByteLeft)
{
    // 24 × 2 + 1 = 49 bytes, so one byte is left.
    const QString text = QString(24, QChar(0x3042)) + QLatin1Char('x'); // 49 bytes
    Type(text);
    ASSERT_EQ(entry->text(), text);
    Type(QStringLiteral("あ"));
    EXPECT_EQ(entry->text(), text);
    // One byte fits the last byte left, which makes 50.
    Type(QStringLiteral("ｱ")); // half-width katakana: one byte
    EXPECT_EQ(entry->text(), text + QStringLiteral("ｱ"));
}

TEST_F(Chat, TheEntryCountsHalfWidthKatakanaAsOneByteEach)
{
    // 50 characters of one byte each, exactly at the limit.
    const QString fifty(50, QChar(0xFF71)); // ｱ
    Type(fifty);
    EXPECT_EQ(entry->text(), fifty);
}

TEST_F(Chat, TheEntryRefusesACharacterThatCodePage932CannotEncode)
{
    Type(QStringLiteral("ok"));
    // None of these characters has an encoding in code page 932, so each is refused and "ok"
    // stays.
    Type(QString::fromUtf8("😀"));
    Type(QString::fromUtf8("é"));
    Type(QString::fromUtf8("한"));
    EXPECT_EQ(entry->text(), QStringLiteral("ok"));
    // Text inserted by the program rather than the user (a paste is cut to fit instead, see
    // limited_entry_test) is held to the same rules, whole.
    entry->insert(QString::fromUtf8("x😀"));
    EXPECT_EQ(entry->text(), QStringLiteral("ok"));
    // 2 + 49 = 51 bytes, one over the limit, so none of it is taken.
    entry->insert(QString(49, QLatin1Char('z')));
    EXPECT_EQ(entry->text(), QStringLiteral("ok")) << "51 bytes inserted";
    // 2 + 48 = 50 bytes, exactly the limit, so it is all taken.
    entry->insert(QString(48, QLatin1Char('z')));
    EXPECT_EQ(entry->text().size(), 50);
}

TEST_F(Chat, ADraftSurvivesABoardChangeOfItsOwnOrFromAPeer)
{
    Type(QStringLiteral("draft"));
    // a stone placed with the mouse
    const QPoint cell = pebble::test::BoardPoint(*window, 30, 30);
    // The click places a stone on cell (1, 1), which is asserted next, before the draft is
    // checked.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, cell);
    ASSERT_EQ(window->Board().GetCell(1, 1), CELL_WHITE);
    EXPECT_EQ(entry->text(), QStringLiteral("draft"));
    // a board received from a peer
    std::uint8_t snapshot[kSnapshotSize] = {};
    snapshot[0] = CELL_BLACK;
    window->OnPeerMessage(MSG_BOARD, snapshot, sizeof snapshot);
    ASSERT_EQ(window->Board().GetCell(0, 0), CELL_BLACK);
    EXPECT_EQ(entry->text(), QStringLiteral("draft"));
    // a chat line received from a peer
    const char line[] = "hanako>hi";
    // sizeof counts the terminating NUL, as in the other received lines.
    window->OnPeerMessage(MSG_CHAT, reinterpret_cast<const std::uint8_t *>(line), sizeof line);
    EXPECT_EQ(entry->text(), QStringLiteral("draft"));
    // and it is still sent whole
    QTest::keyClick(entry, Qt::Key_Return);
    EXPECT_EQ(LogLines().last(), QStringLiteral("Taro>draft"));
}

TEST_F(Chat, EnterInTheLogSendsNothingAndTheDraftStaysInTheEntry)
{
    Type(QStringLiteral("draft"));
    CLogEdit &log = window->Log();
    log.setFocus();
    ASSERT_EQ(QApplication::focusWidget(), &log);
    QTest::keyClick(&log, Qt::Key_Return);
    // Both Enter keys are pressed in the log. Neither may send, nor take focus away from the log.
    QTest::keyClick(&log, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(LogLines().isEmpty());
    EXPECT_EQ(entry->text(), QStringLiteral("draft"));
    EXPECT_EQ(QApplication::focusWidget(), &log);
    // Enter in the entry still sends it.
    entry->setFocus();
    // The draft typed before focus moved is sent whole.
    QTest::keyClick(entry, Qt::Key_Return);
    EXPECT_EQ(LogLines(), QStringList{QStringLiteral("Taro>draft")});
}

TEST_F(Chat, AReceivedLineWithCrLfTakesTwoLinesOfTheWindowsLog)
{
    // The CR LF pair splits the message into two lines of the window's log, as in the log's own
    // test.
    const char line[] = "hanako>a\r\nb";
    window->OnPeerMessage(MSG_CHAT, reinterpret_cast<const std::uint8_t *>(line), sizeof line);
    EXPECT_EQ(LogLines(), QStringList({"hanako>a", "b"}));
}

TEST_F(Chat, PlacementLinesAndTypedLinesShareTheOneLog)
{
    Type(QStringLiteral("hi"));
    QTest::keyClick(entry, Qt::Key_Return);
    const QPoint cell = pebble::test::BoardPoint(*window, 70, 310);
    // The placement line takes the same form as a typed line, the display name followed by ">",
    // and it follows the typed line in the one log.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, cell);
    EXPECT_EQ(LogLines(), QStringList({"Taro>hi", "Taro>○ [3][15]"}));
}

} // namespace
