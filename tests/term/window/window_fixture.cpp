/*
 * Stands in for the socket component without any network: it keeps sets of registered windows and
 * known sockets, a list of attached windows and a master per socket, and appends every block the
 * window sends to `sent`. Connect, Disconnect and Receive post the status and data messages a real
 * component would post, and nothing reaches a window until Pump delivers them. Cells reads the
 * terminal's backing image one cell at a time, counting pixel colours with alpha forced to opaque
 * so they compare equal to qRgb values.
 */
#include "tests/term/window/window_fixture.h"

#include <QCoreApplication>
#include <algorithm>
#include <stdexcept>

using namespace qorm;

// Only CM_IPTERMRESIZE notices are recorded, and only their WParam; every other message to the
// component's window is ignored.
FakeSockControl::FakeSockControl()
    : window_([this](qorm::MessageEvent& m) {
          if (m.Msg == CM_IPTERMRESIZE)
              resizeNotices.push_back(m.WParam);
      })
{
}

FakeSockControl::~FakeSockControl() = default;

// A window that registers after a socket came up is still posted a connected status for every
// socket already known.
void FakeSockControl::RegisterTerminal(IIpTerminalWindow* window)
{
    registered.insert(window);
    for (TIpSocketHandle s : known)
        qorm::PostMessage(window->tmWindowObject(), CM_IPSOCKETSTATUS, s, IpStatusConnected);
}

void FakeSockControl::DeRegisterTerminal(IIpTerminalWindow* window)
{
    registered.erase(window);
}

bool FakeSockControl::scAttachTerminal(TIpSocketHandle socket, IIpTerminalWindow* window)
{
    // An unknown socket is refused, and attaching the same window twice keeps a single entry.
    if (!known.count(socket))
        return false;
    auto& list = attached[socket];
    if (std::find(list.begin(), list.end(), window) == list.end())
        list.push_back(window);
    return true;
}

void FakeSockControl::scDetachTerminal(TIpSocketHandle socket, IIpTerminalWindow* window)
{
    // Detaching from an unknown socket, or a window that was never attached, changes nothing.
    auto it = attached.find(socket);
    if (it != attached.end())
        it->second.erase(std::remove(it->second.begin(), it->second.end(), window), it->second.end());
}

IIpTerminalWindow* FakeSockControl::GetMasterTerminal(TIpSocketHandle socket) const
{
    auto it = master.find(socket);
    return it == master.end() ? nullptr : it->second;
}

void FakeSockControl::SetMasterTerminal(TIpSocketHandle socket, IIpTerminalWindow* window)
{
    // A master is recorded only for a known socket; for any other socket the call is ignored.
    if (known.count(socket))
        master[socket] = window;
}

// closeAfterSend is ignored. A block for a socket never connected throws, and anything else is
// appended to `sent` as raw bytes.
void FakeSockControl::scPutBlock(TIpSocketHandle socket, const void* data, size_t count, bool)
{
    if (!known.count(socket))
        throw std::runtime_error("Socket not assigned");
    sent.append(static_cast<const char*>(data), count);
}

void FakeSockControl::Connect(TIpSocketHandle socket)
{
    known.insert(socket);
    for (IIpTerminalWindow* w : registered)
        qorm::PostMessage(w->tmWindowObject(), CM_IPSOCKETSTATUS, socket, IpStatusConnected);
}

void FakeSockControl::Disconnect(TIpSocketHandle socket)
{
    known.erase(socket);
    // Attachments and the master go with the socket, so a later Receive on it posts nothing.
    attached.erase(socket);
    master.erase(socket);
    for (IIpTerminalWindow* w : registered)
        qorm::PostMessage(w->tmWindowObject(), CM_IPSOCKETSTATUS, socket, IpStatusDisconnected);
}

void FakeSockControl::Receive(TIpSocketHandle socket, const std::string& bytes)
{
    // For a socket with no attachments, operator[] inserts an empty list, so nothing is posted.
    for (IIpTerminalWindow* w : attached[socket])
        qorm::PostMessage(w->tmWindowObject(), CM_IPTERMDATA, 0, intptr_t(bytes.size()),
                          QByteArray(bytes.data(), qsizetype(bytes.size())));
}

// Five rounds also deliver messages that handlers post while earlier ones are being delivered, up
// to that depth.
void Pump()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::sendPostedEvents();
}

void PostTermData(TIpCustomTerminal& term, const std::string& bytes)
{
    qorm::PostMessage(&term, CM_IPTERMDATA, 0, intptr_t(bytes.size()),
                      QByteArray(bytes.data(), qsizetype(bytes.size())));
}

QRect Cells::Rect(int col, int row) const
{
    // Cells are 1-based and measured from the image's top left; with 8 x 16 cells, (2, 3) is the
    // rect at (8, 32) of size 8 x 16.
    return QRect((col - 1) * term.CharWidth(), (row - 1) * term.CharHeight(), term.CharWidth(),
                 term.CharHeight());
}

std::map<QRgb, int> Cells::Colours(int col, int row) const
{
    std::map<QRgb, int> out;
    const QImage& img = term.BackingImage();
    // The cell is clipped to the image, so a cell outside it yields an empty map.
    const QRect r = Rect(col, row).intersected(img.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++out[img.pixel(x, y) | 0xFF000000u];
    return out;
}

QRgb Cells::Background(int col, int row) const
{
    const auto c = Colours(col, row);
    // Picks the most painted colour; on a tie, max_element keeps the first, which is the lowest
    // QRgb. An empty map gives 0.
    auto best = std::max_element(c.begin(), c.end(), [](auto& a, auto& b) { return a.second < b.second; });
    return best == c.end() ? 0 : best->first;
}

QRgb Cells::Ink(int col, int row) const
{
    auto c = Colours(col, row);
    const QRgb bg = Background(col, row);
    // With the background removed, a cell painted in a single colour has no ink, and its
    // background is returned.
    c.erase(bg);
    auto best = std::max_element(c.begin(), c.end(), [](auto& a, auto& b) { return a.second < b.second; });
    return best == c.end() ? bg : best->first;
}

int Cells::Count(int col, int row, QRgb colour) const
{
    const auto c = Colours(col, row);
    // The colour asked for is made opaque too, to match the map's keys.
    auto it = c.find(colour | 0xFF000000u);
    return it == c.end() ? 0 : it->second;
}

QRgb Rgb(TColor c)
{
    // TColor keeps red in the low byte, so 0x332211 becomes qRgb(0x11, 0x22, 0x33).
    return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}
