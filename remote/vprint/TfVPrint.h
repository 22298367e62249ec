// The virtual printer window: here only the members the main window uses (see remote/README.md).
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QPlainTextEdit;

namespace qorm {

class TSkinFace;
class TSkinStore;

class TfVPrint : public QWidget {
    Q_OBJECT
public:
    explicit TfVPrint(const TSkinStore* skins, QWidget* parent = nullptr);

    TSkinFace* sknPrinter;
    QPlainTextEdit* mPrint;
    // The print port of the selected terminal and its heartbeat message.
    int Port = 1749;
    QString Heartbeat;

    // Where the window sits when shown (the main window's right edge).
    std::function<QPoint()> PinnedPlace;


protected:
    void showEvent(QShowEvent* event) override;

};

extern TfVPrint* fVPrint;

} // namespace qorm
