// Renders a terminal window after a VT100 test stream of our own to a PNG file: a line-drawing
// box, the SGR attributes and colours, double-size lines, a selection and the caret.
// Usage: term_window_shot OUT.png
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <cstdio>
#include <string>

#include "term/window/IpTerminal.h"
#include "term/emulator/IpVT100Emulator.h"

using namespace qorm;

namespace {

std::string TestStream()
{
    std::string s = "\x1b[H\x1b[2J";
    // Double-height and double-width title.
    s += "\x1b[1;1H\x1b#3 QormTerm VT100";
    s += "\x1b[2;1H\x1b#4 QormTerm VT100";
    s += "\x1b[3;1H\x1b#6 Double width line";
    // A line-drawing box with a tee and a cross.
    s += "\x1b[5;2H\x1b(0lqqqqqqqqwqqqqqqqqk";
    s += "\x1b[6;2Hx\x1b(B  box   \x1b(0x\x1b(B  two   \x1b(0x";
    s += "\x1b[7;2Htqqqqqqqqnqqqqqqqqu";
    s += "\x1b[8;2Hx\x1b(B abc    \x1b(0x\x1b(B  ~`a   \x1b(0x";
    s += "\x1b[9;2Hmqqqqqqqqvqqqqqqqqj\x1b(B";
    // Renditions.
    s += "\x1b[5;26HNormal \x1b[1mBold\x1b[0m \x1b[4mUnderline\x1b[0m \x1b[7mReverse\x1b[0m";
    s += "\x1b[6;26H\x1b[5mBlink\x1b[0m \x1b[1;4;7mAll three\x1b[0m \x1b[8mhidden\x1b[0m<-hidden";
    // The eight colours, normal and bold, on black and as backgrounds.
    s += "\x1b[8;26H";
    for (int c = 0; c < 8; ++c)
        s += "\x1b[3" + std::to_string(c) + "m C" + std::to_string(c);
    s += "\x1b[0m\x1b[9;26H\x1b[1m";
    for (int c = 0; c < 8; ++c)
        s += "\x1b[3" + std::to_string(c) + "m B" + std::to_string(c);
    s += "\x1b[0m\x1b[10;26H";
    for (int c = 0; c < 8; ++c)
        s += "\x1b[4" + std::to_string(c) + "m  " + std::to_string(c) + " ";
    s += "\x1b[0m";
    // Text to select, and 8-bit line drawing.
    s += "\x1b[12;2HThe selected text is drawn in reverse; reversed text selected is normal.";
    s += "\x1b[13;2H\x1b[7mReversed and selected\x1b[0m  UK set: \x1b(A#\x1b(B  8-bit: \xda\xc4\xc4\xbf";
    s += "\x1b[15;2H\x1b[32mgreen$\x1b[0m ls -l";
    s += "\x1b[16;2H-rw-r--r-- 1 qorm qorm 4096 Dec 14 18:00 program.bas";
    s += "\x1b[18;2H\x1b[1;31mError:\x1b[0m bold dark red is drawn light";
    s += "\x1b[20;2H> ";
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("terminal.png");
    TIpTerminal term;
    TIpVT100Emulator emu;
    term.SetEmulator(&emu);
    term.SetUseLazyDisplay(false);
    term.show();
    term.resize(80 * term.CharWidth() + 4 + 20, 24 * term.CharHeight() + 4);
    term.activateWindow();
    term.setFocus();
    term.WriteString(TestStream());
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // A selection from row 12 to row 13 with the mouse.
    const QPoint origin = term.ClientRect().topLeft();
    auto at = [&](int col, int row) {
        return origin + QPoint((col - 1) * term.CharWidth() + 1, (row - 1) * term.CharHeight() + 1);
    };
    QTest::mousePress(&term, Qt::LeftButton, {}, at(6, 12));
    QTest::mouseMove(&term, at(22, 13));
    QTest::mouseRelease(&term, Qt::LeftButton, {}, at(22, 13));
    QCoreApplication::processEvents();
    const QImage shot = term.grab().toImage();
    if (!shot.save(out)) {
        std::fprintf(stderr, "term_window_shot: cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("%s\n", qPrintable(out));
    term.SetEmulator(nullptr);
    return 0;
}
