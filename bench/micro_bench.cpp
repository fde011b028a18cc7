// Micro-benchmarks of the program's hot paths, on the offscreen platform unless told
// otherwise: the board snapshot, datagram framing and reading, the chat log's AppendLine on a
// full log and its repaint beside a plain QPlainTextEdit's, painting the board, the board file, and
// code page 932 conversion.
//
// Run through bench/run_benchmarks.sh, which repeats every benchmark and reports medians and
// the ratios that docs/performance.md quotes.

#include "app/BoardApp.h"
#include "app/Cp932.h"
#include "app/Cp932Validator.h"
#include "board/Board.h"
#include "board/BoardCtrl.h"
#include "chat/LogEdit.h"
#include "files/BoardFile.h"
#include "files/BoardFileCommands.h"
#include "net/BoardSync.h"
#include "net/Datagram.h"
#include "res/Artwork.h"
#include "support/LongLine.h"
#include "ui/BoardDialog.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <optional>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace pebble;
using pebble::test::LongJapaneseLine;

namespace {

// A board with a stone on every cell, white and black in a checker pattern, the last-placed
// cell in the middle: the most a repaint ever draws.
std::vector<std::uint8_t> FullSnapshot(int firstColour = CELL_WHITE)
{
    std::vector<std::uint8_t> s(kSnapshotSize, 0);
    for (int i = 0; i < kCellCount; ++i)
        s[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i % 2 == 0) ? firstColour : 3 - firstColour);
    const std::int32_t last = 9;
    std::memcpy(&s[361], &last, 4);
    std::memcpy(&s[365], &last, 4);
    return s;
}

Board RandomBoard(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> cell(0, 2);
    Board board;
    for (int x = 0; x < kBoardSize; ++x)
        for (int y = 0; y < kBoardSize; ++y)
            board.SetCell(x, y, cell(rng));
    return board;
}

// ---------------------------------------------------------------------------------------------
// Board snapshot

void BM_SnapshotSave(benchmark::State &state)
{
    const Board board = RandomBoard(1);
    std::uint8_t out[kSnapshotSize];
    for (auto _ : state) {
        benchmark::DoNotOptimize(board.SaveSnapshot(out));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SnapshotSave);

void BM_SnapshotLoad(benchmark::State &state)
{
    std::uint8_t in[kSnapshotSize];
    RandomBoard(2).SaveSnapshot(in);
    Board board;
    for (auto _ : state) {
        board.LoadSnapshot(in, kSnapshotSize);
        benchmark::DoNotOptimize(board);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SnapshotLoad);

// What a board from a peer costs before it is shown: the rules that keep copies on one board,
// against the plain load above (what a copy that takes every board as it comes does). Arg 0:
// nothing of ours is recent, as in a flood from others; arg 1: a change of ours lacks in every
// board, the dearest case (every board is then merged and answered).
void BM_BoardReceived(benchmark::State &state)
{
    std::uint8_t in[kSnapshotSize];
    RandomBoard(2).SaveSnapshot(in);
    Board held = RandomBoard(3);
    BoardSync sync;
    sync.Reset(held);
    const std::uint32_t now = 1000;
    if (state.range(0) != 0) {
        // The peer's board is ours without our stone at (0, 0), with its own change at (5, 5).
        Board theirs = held;
        const int before = held.GetCell(0, 0);
        const int value = before == CELL_BLACK ? CELL_WHITE : CELL_BLACK;
        held.SetCell(0, 0, value);
        sync.OwnCellChanged(0, 0, before, value, now);
        sync.OwnBoardSent(held, now);
        theirs.SetCell(5, 5, theirs.GetCell(5, 5) == CELL_BLACK ? CELL_WHITE : CELL_BLACK);
        theirs.SaveSnapshot(in);
    }
    for (auto _ : state) {
        // Each board differs from the one before, so none is taken for a resend.
        in[kCellCount + 4] ^= 1;
        std::optional<BoardMerge> merge = sync.BoardReceived(held, in, kSnapshotSize, now);
        benchmark::DoNotOptimize(merge);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BoardReceived)->Arg(0)->Arg(1);

// ---------------------------------------------------------------------------------------------
// Datagrams

void BM_DatagramFrameBoard(benchmark::State &state)
{
    std::uint8_t snapshot[kSnapshotSize];
    RandomBoard(3).SaveSnapshot(snapshot);
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        FrameDatagram(0x12345678, MSG_BOARD, snapshot, kSnapshotSize, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DatagramFrameBoard);

// What a link does with one board datagram before handing it on: the header read, the
// verdict, and the payload applied to a board.
void BM_DatagramParseBoard(benchmark::State &state)
{
    std::uint8_t snapshot[kSnapshotSize];
    RandomBoard(4).SaveSnapshot(snapshot);
    std::vector<std::uint8_t> datagram;
    FrameDatagram(0x12345678, MSG_BOARD, snapshot, kSnapshotSize, datagram);
    Board board;
    for (auto _ : state) {
        const PeerMessage m = ParseDatagram(datagram.data(), datagram.size());
        const ReceiveVerdict v = Judge(static_cast<long>(datagram.size()), kLinkDatagramCap, 1, m.sender);
        if (v == ReceiveVerdict::Dispatch && m.type == MSG_BOARD)
            board.LoadSnapshot(m.payload, m.payloadSize);
        benchmark::DoNotOptimize(board);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DatagramParseBoard);

void BM_DatagramParseChat(benchmark::State &state)
{
    const std::string line = "taro>\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd hello";
    std::vector<std::uint8_t> datagram;
    FrameDatagram(0x12345678, MSG_CHAT, reinterpret_cast<const std::uint8_t *>(line.data()), line.size(), datagram);
    for (auto _ : state) {
        const PeerMessage m = ParseDatagram(datagram.data(), datagram.size());
        const ReceiveVerdict v = Judge(static_cast<long>(datagram.size()), kLinkDatagramCap, 1, m.sender);
        benchmark::DoNotOptimize(v);
        benchmark::DoNotOptimize(TextLength(m.payload, m.payloadSize));
    }
}
BENCHMARK(BM_DatagramParseChat);

// The copy filter on every board datagram received, at `range(0)` distinct boards a second of
// simulated time, each heard again through a second interface: the digest, the lookup and the
// entry remembered. At the higher rates the window holds many thousand entries.
void BM_CopyFilterBoards(benchmark::State &state)
{
    std::uint8_t snapshot[kSnapshotSize];
    RandomBoard(5).SaveSnapshot(snapshot);
    std::vector<std::uint8_t> datagram;
    FrameDatagram(0x12345678, MSG_BOARD, snapshot, kSnapshotSize, datagram);
    const auto perSecond = static_cast<std::uint64_t>(state.range(0));
    CopyFilter filter;
    std::uint64_t n = 0;
    for (auto _ : state) {
        // Even arrivals are new boards through interface 2, odd ones their copies through 3.
        const std::uint64_t board = n / 2;
        std::memcpy(datagram.data() + kHeaderSize, &board, sizeof board);
        const auto now = static_cast<std::uint32_t>(board * 1000 / perSecond);
        benchmark::DoNotOptimize(filter.IsCopy(datagram.data(), datagram.size(), n % 2 ? 3 : 2, now));
        ++n;
    }
}
BENCHMARK(BM_CopyFilterBoards)->Arg(300)->Arg(200000);

// The same join through one interface every `range` milliseconds, as a peer that keeps
// joining (or the join benchmark) sends it: the window holds every earlier one.
void BM_CopyFilterRepeatedJoin(benchmark::State &state)
{
    const std::uint8_t login[] = {'r', 'o', 'o', 't'};
    std::vector<std::uint8_t> datagram;
    FrameDatagram(0xC11E48, MSG_JOIN, login, sizeof login, datagram);
    const auto everyMs = static_cast<std::uint32_t>(state.range(0));
    CopyFilter filter;
    std::uint32_t now = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(filter.IsCopy(datagram.data(), datagram.size(), 2, now));
        now += everyMs;
    }
}
BENCHMARK(BM_CopyFilterRepeatedJoin)->Arg(4)->Arg(1);

// ---------------------------------------------------------------------------------------------
// Chat log

// A shown log of the template's size, filled to its limit of 120 lines, so that every
// addition also removes the two oldest lines (or alternates with one that does not).
std::unique_ptr<CLogEdit> FullLog()
{
    auto log = std::make_unique<CLogEdit>();
    log->resize(228, 284); // 130 x 175 dialog units
    log->show();
    for (int i = 0; log->LineCount() <= CLogEdit::kMaxLines; ++i)
        log->AppendLine("hanako>\x81\x9B [" + std::to_string(i % 19) + "][" + std::to_string(i / 19 % 19) + "]");
    QApplication::processEvents();
    return log;
}

void BM_AppendLineFullLog(benchmark::State &state)
{
    auto log = FullLog();
    const std::string lines[2] = {"taro>hello, everyone", "\x83\x65\x83\x58\x83\x67>\x81\x9C [3][15]"};
    int i = 0;
    for (auto _ : state)
        log->AppendLine(lines[++i & 1]);
    if (log->LineCount() > CLogEdit::kMaxLines + 1)
        state.SkipWithError("the log holds more than its limit");
}
BENCHMARK(BM_AppendLineFullLog);

// The same, with the log repainted after every line, as when lines arrive slower than frames.
void BM_AppendLineFullLogAndRepaint(benchmark::State &state)
{
    auto log = FullLog();
    const std::string lines[2] = {"taro>hello, everyone", "\x83\x65\x83\x58\x83\x67>\x81\x9C [3][15]"};
    int i = 0;
    for (auto _ : state) {
        log->AppendLine(lines[++i & 1]);
        log->viewport()->repaint();
    }
}
BENCHMARK(BM_AppendLineFullLogAndRepaint);

// A full log of long lines, each addition a long line: what a peer sending the longest lines
// costs per line once the log is full.
std::unique_ptr<CLogEdit> FullLogOfLongLines()
{
    auto log = std::make_unique<CLogEdit>();
    log->resize(228, 284);
    log->show();
    for (int i = 0; log->LineCount() <= CLogEdit::kMaxLines; ++i)
        log->AppendLine(LongJapaneseLine(i));
    QApplication::processEvents();
    return log;
}

// 64 long lines other than the log's own, a CR LF inside every fourth, added in turn.
std::vector<std::string> LongLinesToAdd()
{
    std::vector<std::string> lines;
    for (int i = 0; i < 64; ++i)
        lines.push_back(LongJapaneseLine(1000 + i, i % 4 == 0));
    return lines;
}

void BM_AppendLongLineFullLog(benchmark::State &state)
{
    auto log = FullLogOfLongLines();
    const std::vector<std::string> lines = LongLinesToAdd();
    std::size_t i = 0;
    for (auto _ : state)
        log->AppendLine(lines[++i % lines.size()]);
    QApplication::processEvents();
    // A line that holds a CR LF takes two lines, added after the removal.
    if (log->LineCount() > CLogEdit::kMaxLines + 2)
        state.SkipWithError("the log holds more than its limit");
}
BENCHMARK(BM_AppendLongLineFullLog);

// The same with the event loop run and the log repainted after every line, as when lines
// arrive slower than frames.
void BM_AppendLongLineFullLogAndRepaint(benchmark::State &state)
{
    auto log = FullLogOfLongLines();
    const std::vector<std::string> lines = LongLinesToAdd();
    std::size_t i = 0;
    for (auto _ : state) {
        log->AppendLine(lines[++i % lines.size()]);
        QApplication::processEvents();
        log->viewport()->repaint();
    }
}
BENCHMARK(BM_AppendLongLineFullLogAndRepaint);

// A burst of 20 long lines as one read notification may bring, then one pass of the event
// loop and one repaint: the cost per burst.
void BM_AppendLongLineBurstOf20(benchmark::State &state)
{
    auto log = FullLogOfLongLines();
    const std::vector<std::string> lines = LongLinesToAdd();
    std::size_t i = 0;
    for (auto _ : state) {
        for (int k = 0; k < 20; ++k)
            log->AppendLine(lines[++i % lines.size()]);
        QApplication::processEvents();
        log->viewport()->repaint();
    }
}
BENCHMARK(BM_AppendLongLineBurstOf20);

// The log in view repainted whole with nothing changed since the last repaint, as every frame
// of a flood repaints it, beside a plain QPlainTextEdit that holds the same text with the same
// settings and is scrolled to the same place: the toolkit's own painting of those lines.
void BM_RepaintFullLogOfLongLines(benchmark::State &state)
{
    auto log = FullLogOfLongLines();
    for (auto _ : state)
        log->viewport()->repaint();
}
BENCHMARK(BM_RepaintFullLogOfLongLines);

void BM_RepaintPlainEditOfLongLines(benchmark::State &state)
{
    auto log = FullLogOfLongLines();
    QPlainTextEdit plain;
    plain.setReadOnly(true);
    plain.setLineWrapMode(QPlainTextEdit::NoWrap);
    plain.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    plain.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    plain.setTextInteractionFlags(log->textInteractionFlags());
    plain.setPalette(log->palette());
    plain.setBackgroundVisible(false);
    plain.setPlainText(log->toPlainText());
    plain.resize(log->size());
    plain.show();
    QApplication::processEvents();
    plain.verticalScrollBar()->setValue(log->verticalScrollBar()->value());
    plain.horizontalScrollBar()->setValue(log->horizontalScrollBar()->value());
    QApplication::processEvents();
    if (plain.verticalScrollBar()->value() != log->verticalScrollBar()->value())
        state.SkipWithError("the plain edit is not scrolled as the log is");
    for (auto _ : state)
        plain.viewport()->repaint();
}
BENCHMARK(BM_RepaintPlainEditOfLongLines);

// ---------------------------------------------------------------------------------------------
// Painting the board

struct PaintFixture {
    PaintFixture()
    {
        board.Attach();
        const auto s = FullSnapshot();
        board.LoadSnapshot(s.data(), s.size());
        picture = LoadArtwork(QStringLiteral("board"));
    }
    CBoardCtrl board;
    QPixmap picture;
};

// The target of a paint: the control's size, in the format a raster backing store uses.
QImage TargetImage(const CBoardCtrl &board)
{
    QImage image(board.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::gray);
    return image;
}

QPixmap TargetPixmap(const CBoardCtrl &board)
{
    QPixmap pixmap(board.size());
    pixmap.fill(Qt::gray);
    return pixmap;
}

// One paint into `target` an iteration, with a painter at the board's origin, as the control's
// paint event has it (the frame aside).
template <typename Paint>
void PaintEachIteration(benchmark::State &state, QPaintDevice &target, const CBoardCtrl &board, Paint paint)
{
    for (auto _ : state) {
        QPainter painter(&target);
        painter.translate(board.ClientOrigin());
        paint(painter);
    }
}

// What the control does on a paint event: the picture with all 361 stones from its cached
// composition, then the marker.
void BM_PaintBoard361(benchmark::State &state)
{
    PaintFixture f;
    QImage target = TargetImage(f.board);
    PaintEachIteration(state, target, f.board, [&](QPainter &painter) { f.board.PaintBoard(painter); });
}
BENCHMARK(BM_PaintBoard361);

void BM_PaintBoard361Pixmap(benchmark::State &state)
{
    PaintFixture f;
    QPixmap target = TargetPixmap(f.board);
    PaintEachIteration(state, target, f.board, [&](QPainter &painter) { f.board.PaintBoard(painter); });
}
BENCHMARK(BM_PaintBoard361Pixmap);

// The naive repaint: the picture, then 361 transparent 20 x 20 stone images one at a time
// (DrawStones), then the marker.
void NaiveRepaint(PaintFixture &f, QPainter &painter)
{
    painter.drawPixmap(0, 0, f.picture);
    f.board.DrawStones(painter);
}

void BM_NaiveRepaint361(benchmark::State &state)
{
    PaintFixture f;
    QImage target = TargetImage(f.board);
    PaintEachIteration(state, target, f.board, [&](QPainter &painter) { NaiveRepaint(f, painter); });
}
BENCHMARK(BM_NaiveRepaint361);

void BM_NaiveRepaint361Pixmap(benchmark::State &state)
{
    PaintFixture f;
    QPixmap target = TargetPixmap(f.board);
    PaintEachIteration(state, target, f.board, [&](QPainter &painter) { NaiveRepaint(f, painter); });
}
BENCHMARK(BM_NaiveRepaint361Pixmap);

// Boards from a peer, the two in turn, each applied and then painted: the cached composition
// is brought up to date for the cells that changed before the paint.
void PaintAlternatingBoards(benchmark::State &state, const std::vector<std::uint8_t> (&boards)[2])
{
    PaintFixture f;
    QImage target = TargetImage(f.board);
    int i = 0;
    PaintEachIteration(state, target, f.board, [&](QPainter &painter) {
        const auto &s = boards[++i & 1];
        f.board.LoadSnapshot(s.data(), s.size());
        f.board.PaintBoard(painter);
    });
}

// Every one of the 361 cells changed colour: the worst case for the cache.
void BM_PaintBoard361AllChanged(benchmark::State &state)
{
    PaintAlternatingBoards(state, {FullSnapshot(CELL_WHITE), FullSnapshot(CELL_BLACK)});
}
BENCHMARK(BM_PaintBoard361AllChanged);

// One cell changed, as in a session where each board follows one click.
void BM_PaintBoard361OneChanged(benchmark::State &state)
{
    std::vector<std::uint8_t> boards[2] = {FullSnapshot(), FullSnapshot()};
    boards[1][180] = static_cast<std::uint8_t>(3 - boards[1][180]);
    PaintAlternatingBoards(state, boards);
}
BENCHMARK(BM_PaintBoard361OneChanged);

// ---------------------------------------------------------------------------------------------
// A board from a peer, as the main window takes it once the link has read it: the snapshot
// applied, the repaint asked for (painted at most once a frame), the counts refreshed. The
// window is shown, so every request reaches the painting machinery.

void BM_PeerBoardApplied(benchmark::State &state)
{
    CBoardDialog window;
    window.show();
    QApplication::processEvents();
    std::vector<std::uint8_t> boards[2];
    for (unsigned i = 0; i < 2; ++i) {
        boards[i].resize(kSnapshotSize);
        RandomBoard(20 + i).SaveSnapshot(boards[i].data());
    }
    int i = 0;
    for (auto _ : state) {
        const auto &b = boards[++i & 1];
        window.OnPeerMessage(MSG_BOARD, b.data(), b.size() + kTerminatorSize);
    }
    QApplication::processEvents();
}
BENCHMARK(BM_PeerBoardApplied);

// ---------------------------------------------------------------------------------------------
// Board files

void BM_BoardFileWrite(benchmark::State &state)
{
    const Board board = RandomBoard(5);
    for (auto _ : state)
        benchmark::DoNotOptimize(WriteBoardFile(board));
}
BENCHMARK(BM_BoardFileWrite);

void BM_BoardFileRead(benchmark::State &state)
{
    const std::string bytes = WriteBoardFile(RandomBoard(6));
    for (auto _ : state) {
        Board board;
        const auto rows = ReadBoardFile(bytes);
        ApplyBoardFile(board, *rows);
        benchmark::DoNotOptimize(board);
    }
}
BENCHMARK(BM_BoardFileRead);

// Saving as the command does: a new file beside the target, synced, renamed over it.
void BM_BoardFileSave(benchmark::State &state)
{
    const Board board = RandomBoard(7);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("board.pbl"));
    for (auto _ : state)
        if (SaveBoardFile(board, path) != BoardFileStatus::Ok)
            state.SkipWithError("save failed");
}
BENCHMARK(BM_BoardFileSave)->UseRealTime();

// Loading as the command does: the file read and judged, then overlaid cell by cell.
void BM_BoardFileLoad(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("board.pbl"));
    SaveBoardFile(RandomBoard(8), path);
    for (auto _ : state) {
        BoardFileRows rows;
        if (LoadBoardFile(path, rows) != BoardFileStatus::Ok) {
            state.SkipWithError("load failed");
            break;
        }
        Board board;
        ApplyBoardFile(board, rows);
        benchmark::DoNotOptimize(board);
    }
}
BENCHMARK(BM_BoardFileLoad)->UseRealTime();

// ---------------------------------------------------------------------------------------------
// Code page 932

// A typed chat line of the longest kind: a 6-byte name, ">", 50 bytes of mixed text.
const std::string kChatUtf8 = "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88>"                        // テスト>
                              "\xe3\x81\x93\xe3\x82\x93\xe3\x81\xab\xe3\x81\xa1\xe3\x81\xaf" // こんにちは
                              " hello \xe4\xb8\x96\xe7\x95\x8c\xe3\x80\x82 "                 // 世界。
                              "\xe2\x97\x8f [3][15] \xef\xbc\xa1\xef\xbc\xa2\xef\xbc\xa3";   // ● ＡＢＣ

void BM_Cp932Encode(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(text::ToCp932(kChatUtf8));
}
BENCHMARK(BM_Cp932Encode);

void BM_Cp932Decode(benchmark::State &state)
{
    const std::string cp932 = *text::ToCp932(kChatUtf8);
    for (auto _ : state)
        benchmark::DoNotOptimize(text::FromCp932(cp932));
}
BENCHMARK(BM_Cp932Decode);

// Bytes from a peer that do not decode: each bad byte becomes U+FFFD.
void BM_Cp932DecodeInvalid(benchmark::State &state)
{
    const std::string cp932 = *text::ToCp932(kChatUtf8) + std::string("\x81\x20\x80\xA0\xFD\xFE\xFF\x81", 8);
    for (auto _ : state)
        benchmark::DoNotOptimize(text::FromCp932(cp932));
}
BENCHMARK(BM_Cp932DecodeInvalid);

// What the log does with a received line: code page 932 bytes to the widget's QString.
void BM_Cp932DecodeToQString(benchmark::State &state)
{
    const std::string cp932 = *text::ToCp932(kChatUtf8);
    for (auto _ : state)
        benchmark::DoNotOptimize(FromCp932(cp932));
}
BENCHMARK(BM_Cp932DecodeToQString);

// What the message field does with typed text: QString to code page 932 bytes.
void BM_Cp932EncodeFromQString(benchmark::State &state)
{
    const QString text = QString::fromUtf8(kChatUtf8);
    for (auto _ : state)
        benchmark::DoNotOptimize(ToCp932Lossy(text));
}
BENCHMARK(BM_Cp932EncodeFromQString);

} // namespace

int main(int argc, char **argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    QApplication qapp(argc, argv);
    CBoardApp app; // registers the artwork
    app.SocketInit();
    // The program's font, as its start-up sets it: the log lays out its lines in it.
    QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"),
                               {QStringLiteral("IPAPGothic"), QStringLiteral("IPAexGothic")});
    QApplication::setFont(QFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
