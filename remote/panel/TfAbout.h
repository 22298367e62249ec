// The about box: picture, title, version, by-line, notice and OK.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace qorm {

class TfAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfAbout(QWidget* parent = nullptr);

    QLabel* imgPicture;
    QLabel* lTitle;
    QLabel* lVersion;
    QLabel* lByLine;
    QLabel* lNotice;
    QPushButton* bOK;

    // Shows the box modally (through the dialog seam tests answer).
    int ShowModal();

    // The picture beside the executable.
    static QString PicturePath();
};

extern TfAbout* fAbout;

} // namespace qorm
