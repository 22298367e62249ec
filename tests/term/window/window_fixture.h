// What the terminal window tests share: a socket component that runs on no network (it posts
// the messages a real one posts and records what the window asks of it), a pump for posted
// messages, and readers of the painted backing image at cell level.
#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QRect>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "term/window/IpTerminal.h"
#include "platform/core/Messages.h"

class FakeSockControl final : public qorm::TIpSockControl {
public:
    FakeSockControl();
    ~FakeSockControl() override;

    void RegisterTerminal(qorm::IIpTerminalWindow* window) override;
    void DeRegisterTerminal(qorm::IIpTerminalWindow* window) override;
    bool scAttachTerminal(qorm::TIpSocketHandle socket, qorm::IIpTerminalWindow* window) override;
    void scDetachTerminal(qorm::TIpSocketHandle socket, qorm::IIpTerminalWindow* window) override;
    qorm::IIpTerminalWindow* GetMasterTerminal(qorm::TIpSocketHandle socket) const override;
    void SetMasterTerminal(qorm::TIpSocketHandle socket, qorm::IIpTerminalWindow* window) override;
    void scPutBlock(qorm::TIpSocketHandle socket, const void* data, size_t count, bool closeAfterSend) override;
    QObject* scWindowObject() override { return &window_; }

    // A connection comes up (or goes): every registered window hears of it.
    void Connect(qorm::TIpSocketHandle socket);
    void Disconnect(qorm::TIpSocketHandle socket);
    // The data socket received bytes: each attached window is posted a copy.
    void Receive(qorm::TIpSocketHandle socket, const std::string& bytes);

    std::set<qorm::IIpTerminalWindow*> registered;
    std::map<qorm::TIpSocketHandle, std::vector<qorm::IIpTerminalWindow*>> attached;
    std::map<qorm::TIpSocketHandle, qorm::IIpTerminalWindow*> master;
    std::set<qorm::TIpSocketHandle> known;
    std::string sent;
    // The sockets of the CM_IPTERMRESIZE notices the component's window received.
    std::vector<uintptr_t> resizeNotices;

private:
    qorm::MessageWindow window_;
};

// Delivers every posted message (and what their handlers post in turn).
void Pump();
// Posts the bytes as one CM_IPTERMDATA block, as a data socket does.
void PostTermData(qorm::TIpCustomTerminal& term, const std::string& bytes);

// A terminal window of a fixed size, shown offscreen with the emulator's output painted at once.
struct Cells {
    explicit Cells(const qorm::TIpCustomTerminal& t) : term(t) {}
    // Cell (col, row) of the view in the backing image (1-based from the view's top-left).
    QRect Rect(int col, int row) const;
    // Every colour painted in the cell, with its pixel count.
    std::map<QRgb, int> Colours(int col, int row) const;
    // The background (the most painted colour) and the ink (the most painted other colour;
    // the background's when the cell is empty).
    QRgb Background(int col, int row) const;
    QRgb Ink(int col, int row) const;
    // Pixels of the cell in the given colour.
    int Count(int col, int row, QRgb colour) const;
    const qorm::TIpCustomTerminal& term;
};

// 0x00BBGGRR as the image's colour.
QRgb Rgb(qorm::TColor c);
